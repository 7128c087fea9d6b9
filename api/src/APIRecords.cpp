/*
 * Copies texts, name arrays and record values into memory the API owns, and frees them again.
 * Texts come from new[], so a text made by APIDuplicateText must go back through APIFreeText.
 */
#include "APIRecords.h"

#include <cstring>
#include <utility>

char* APIDuplicateText(const char* prmTextP) {
    if (prmTextP == nullptr) return nullptr;
    const size_t length = std::strlen(prmTextP);
    char* copyP = new char[length + 1];
    std::memcpy(copyP, prmTextP, length + 1);
    return copyP;
}

void APIFreeText(const char* prmTextP) { delete[] prmTextP; }

const char** APIBuildArray(std::vector<const char*>& prmArray, const std::vector<TCString>& prmNames,
                           int32_t& prmCountOut) {
    prmArray.clear();
    prmArray.reserve(prmNames.size());
    // The array points into prmNames, which must outlive it unchanged.
    for (const TCString& name : prmNames) prmArray.push_back(name.CStr());
    prmCountOut = static_cast<int32_t>(prmArray.size());
    return prmArray.data();
}

const char** APINameLists::HandOut(std::vector<TCString> prmNames, int32_t& prmCountOut) {
    auto fresh = std::make_unique<List>();
    // The names move to their final place first, since the pointers refer to it.
    fresh->names = std::move(prmNames);
    const char** textsP = APIBuildArray(fresh->texts, fresh->names, prmCountOut);
    itsLists.Replace(std::move(fresh));
    return textsP;
}

RecordField* APICopyRecordField(const RecordField& prmValue) {
    auto* copyP = new RecordField(prmValue);
    // The struct copy shares the text pointer; without a text of its own, both records would free
    // the same one.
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
    // One byte is kept for the closing zero: size 8 and "ABCDEFGHIJ" store "ABCDEFG".
    const size_t length = prmTextP != nullptr ? strnlen(prmTextP, prmSize - 1) : 0;
    if (length > 0) std::memcpy(prmFieldP, prmTextP, length);
    prmFieldP[length] = '\0';
}

size_t APIFixedTextLength(const char* prmFieldP, size_t prmSize) { return strnlen(prmFieldP, prmSize); }
