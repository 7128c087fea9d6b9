// Start arguments of a service staged one at a time by name and typed value, then
// passed to RKStartService as one array. The staged values belong to the service
// object, so they go with it when the service is released and can never reach
// another service.
#include <vector>

#include "APIService.h"
#include "QAExportSupport.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// Values that a list of record IDs takes: the 32-bit whole numbers. Any other kind
// (a text pointer, half a double, a NULL) is no record ID and is not appended.
bool IsRecordIdKind(RKValueType prmType) {
    return prmType == RK_TYPE_RECORD_ID || prmType == RK_TYPE_INTEGER || prmType == RK_TYPE_LONG;
}

// Stages one value for the service's argument of that name. Nothing is staged for an
// unknown service, an unknown name, or a value a list argument cannot take.
void StageServiceArgument(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, RKValueType prmType, RKValue prmValue,
                          const char* prmTextP = nullptr) {
    // Held first: the descriptions are the service's and are read below.
    TCPtr<APIService> service = FindObject<APIService>(prmSvcH);
    if (!service) return;
    int32_t count = 0;
    const SvcArgDesc* descriptionsP = RKGetServiceArgsDesc(prmSvcH, &count);
    const int32_t index = qa_exports::FindByName(descriptionsP, count, prmArgDescP);
    if (index < 0) return;
    const bool isList = descriptionsP[index].valueType == RK_TYPE_ID_LIST;
    service->WithStagedArgs([&](APIStagedArgs& prmStaged) {
        auto found = prmStaged.find(index);
        if (found != prmStaged.end() && found->second.type == RK_TYPE_ID_LIST) {
            if (IsRecordIdKind(prmType)) found->second.recordIds.push_back(prmValue.longVal);
            return;
        }
        APIStagedArg staged;
        if (isList) {
            if (!IsRecordIdKind(prmType)) return;
            staged.type = RK_TYPE_ID_LIST;
            staged.recordIds.push_back(prmValue.longVal);
        } else {
            staged.type = prmType;
            staged.value = prmValue;
            if (prmType == RK_TYPE_STRING) staged.text = prmTextP;
        }
        prmStaged[index] = std::move(staged);
    });
}

RKValue Word(int32_t prmValue) {
    RKValue value{};
    value.longVal = prmValue;
    return value;
}

// The call log line of a staging export, up to its value.
LogLine& StagingLine(LogLine& prmLine, RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP) {
    return prmLine.Handle("prmSvcH", prmSvcH).Text("prmArgDescP", prmArgDescP);
}

}  // namespace

extern "C" {

void QASetStartArgumentAsInt(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int prmArgVal) {
    LogLine line("QASetStartArgumentAsInt");
    StagingLine(line, prmSvcH, prmArgDescP).Int("prmArgVal", prmArgVal).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_INTEGER, Word(prmArgVal));
}

void QASetStartArgumentAsString(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, const char* prmArgValP) {
    LogLine line("QASetStartArgumentAsString");
    StagingLine(line, prmSvcH, prmArgDescP).Text("prmArgValP", prmArgValP).Write();
    RKValue value{};
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_STRING, value, TextOrEmpty(prmArgValP));
}

void QASetStartArgumentAsLong(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal) {
    LogLine line("QASetStartArgumentAsLong");
    StagingLine(line, prmSvcH, prmArgDescP).Int("prmArgVal", prmArgVal).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_LONG, Word(prmArgVal));
}

void QASetStartArgumentAsDouble(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, double prmArgVal) {
    LogLine line("QASetStartArgumentAsDouble");
    StagingLine(line, prmSvcH, prmArgDescP).Real("prmArgVal", prmArgVal).Write();
    RKValue value{};
    value.doubleVal = prmArgVal;
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_DOUBLE, value);
}

void QASetStartArgumentAsDateTime(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgValAsTimeT) {
    LogLine line("QASetStartArgumentAsDateTime");
    StagingLine(line, prmSvcH, prmArgDescP).Int("prmArgValAsTimeT", prmArgValAsTimeT).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_DATETIME, Word(prmArgValAsTimeT));
}

void QASetStartArgumentAsDuration(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal) {
    LogLine line("QASetStartArgumentAsDuration");
    StagingLine(line, prmSvcH, prmArgDescP).Int("prmArgVal", prmArgVal).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_DURATION, Word(prmArgVal));
}

void QASetStartArgumentAsNULL(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP) {
    LogLine line("QASetStartArgumentAsNULL");
    StagingLine(line, prmSvcH, prmArgDescP).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_NULL, RKValue{});
}

void QASetStartArgumentAsRECID(RKSERVICE_HDLS* prmSvcH, const char* prmArgDescP, int32_t prmArgVal) {
    LogLine line("QASetStartArgumentAsRECID");
    StagingLine(line, prmSvcH, prmArgDescP).Int("prmArgVal", prmArgVal).Write();
    StageServiceArgument(prmSvcH, prmArgDescP, RK_TYPE_RECORD_ID, Word(prmArgVal));
}

int QAStartService(RKSERVICE_HDLS* prmSvcH) {
    // The staged values leave the service before the start, whatever its result.
    // The service is held throughout: its argument descriptions are read below.
    const TCPtr<APIService> service = FindObject<APIService>(prmSvcH);
    APIStagedArgs staged;
    if (service) service->WithStagedArgs([&](APIStagedArgs& prmStaged) { staged.swap(prmStaged); });
    if (staged.empty()) return RKStartService(prmSvcH, nullptr, 0);
    // Each value at its argument's position, so the array holds every index staged.
    // A position left out is passed as no value: an empty list where the service
    // takes a list, else a NULL value.
    const size_t count = static_cast<size_t>(staged.rbegin()->first) + 1;
    int32_t described = 0;
    const SvcArgDesc* descriptionsP = RKGetServiceArgsDesc(prmSvcH, &described);
    static const int32_t kNoIds[1] = {0};
    std::vector<SvcArgVal> arguments(count);
    for (size_t k = 0; k < count; ++k) {
        const bool isList = descriptionsP != nullptr && static_cast<int32_t>(k) < described &&
                            descriptionsP[k].valueType == RK_TYPE_ID_LIST;
        arguments[k].valueType = isList ? RK_TYPE_ID_LIST : RK_TYPE_NULL;
        arguments[k].recordIds = const_cast<int32_t*>(kNoIds);
    }
    for (const auto& [index, value] : staged) {
        SvcArgVal& argument = arguments[static_cast<size_t>(index)];
        argument.valueType = value.type;
        argument.value = value.value;
        if (value.type == RK_TYPE_STRING) argument.value.stringVal = value.text.CStr();
        if (value.type == RK_TYPE_ID_LIST) {
            argument.recordIds = const_cast<int32_t*>(value.recordIds.data());
            argument.recordCount = static_cast<int32_t>(value.recordIds.size());
        }
    }
    return RKStartService(prmSvcH, arguments.data(), static_cast<int>(count));
}

}  // extern "C"
