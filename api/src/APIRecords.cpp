#include "APIRecords.h"

#include <cstring>

char* APIDuplicateText(const char* prmTextP) {
    if (prmTextP == nullptr) return nullptr;
    const size_t length = std::strlen(prmTextP);
    char* copyP = new char[length + 1];
    std::memcpy(copyP, prmTextP, length + 1);
    return copyP;
}

void APIFreeText(const char* prmTextP) { delete[] prmTextP; }

RecordField* APICopyRecordField(const RecordField& prmValue) {
    auto* copyP = new RecordField(prmValue);
    if (prmValue.valueType == RK_TYPE_STRING) copyP->value.stringVal = APIDuplicateText(prmValue.value.stringVal);
    return copyP;
}

void APIFreeRecordField(RecordField* prmValueP) {
    if (prmValueP == nullptr) return;
    if (prmValueP->valueType == RK_TYPE_STRING) APIFreeText(prmValueP->value.stringVal);
    delete prmValueP;
}

void APICopyFixedText(char* prmFieldP, size_t prmSize, const char* prmTextP) {
    if (prmSize == 0) return;
    const size_t length = prmTextP != nullptr ? strnlen(prmTextP, prmSize - 1) : 0;
    if (length > 0) std::memcpy(prmFieldP, prmTextP, length);
    prmFieldP[length] = '\0';
}

size_t APIFixedTextLength(const char* prmFieldP, size_t prmSize) { return strnlen(prmFieldP, prmSize); }
