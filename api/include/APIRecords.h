#pragma once
// Helpers for the exported value records: owned copies of tagged values and
// bounded copies of text into fixed-size fields.
#include <cstddef>

#include "RavikAPI.h"

// A heap copy of the text (null stays null); free it with APIFreeText.
char* APIDuplicateText(const char* prmTextP);
void APIFreeText(const char* prmTextP);

// A heap copy of the value; a string value gets its own copy of the text.
RecordField* APICopyRecordField(const RecordField& prmValue);
// Frees a value made by APICopyRecordField (null is allowed).
void APIFreeRecordField(RecordField* prmValueP);

// Copies at most prmSize-1 characters and always ends the field with a NUL.
void APICopyFixedText(char* prmFieldP, size_t prmSize, const char* prmTextP);
// Length of a text read from a fixed field of prmSize bytes, never past its end.
size_t APIFixedTextLength(const char* prmFieldP, size_t prmSize);
