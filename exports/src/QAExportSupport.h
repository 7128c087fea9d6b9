#pragma once
// What the QA exports share: finding a description record by name.
#include <cstddef>
#include <cstdint>

namespace qa_exports {

// Whether the record's fixed-size name field holds prmWantedP, ignoring case.
bool NameMatches(const char* prmRecordNameP, size_t prmFieldSize, const char* prmWantedP);

// The position of the first record whose name is prmWantedP ignoring case, -1 when
// none is (also for a NULL array).
template <class Record>
int32_t FindByName(const Record* prmRecordsP, int32_t prmCount, const char* prmWantedP) {
    for (int32_t i = 0; prmRecordsP != nullptr && i < prmCount; ++i)
        if (NameMatches(prmRecordsP[i].name, sizeof prmRecordsP[i].name, prmWantedP)) return i;
    return -1;
}

}  // namespace qa_exports
