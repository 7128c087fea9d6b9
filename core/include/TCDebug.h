#pragma once
// The core library's diagnostic system: the error stream and the error reporter.
#include <ostream>

// The library's error stream, reset to its default output. Everything written
// to it is dropped until a log file name has been set.
std::ostream& TCGetErrorStream();

// Writes a report of a failure in source unit prmFile at prmLine to the error stream.
void TCReportError(const char* prmFile, int prmLine, const char* prmText);
