// The library's own entry: it does nothing. All set-up happens in the static
// initialisers of the subsystems when the library is loaded; no initialisation
// call is needed before the first export.
namespace {
[[maybe_unused]] const int kLibraryLoaded = 1;
}  // namespace
