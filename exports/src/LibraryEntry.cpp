// Load-time entry of the library. All set-up happens in the static
// initialisers of the subsystems; the entry itself only reports success.
namespace {
[[maybe_unused]] const int kLibraryLoaded = 1;
}  // namespace
