// The records that both batch-save benchmarks send: 10,000 new products of five
// fields, the same values in the same order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace batch_bench {

inline constexpr int kRecords = 10000;
inline constexpr const char* kTable = "Product";
inline constexpr const char* kFieldNames[] = {"Name", "Stock", "Price", "Category", "Shelf"};
inline constexpr int kFields = 5;

inline std::vector<std::string> RecordNames() {
    std::vector<std::string> names;
    names.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) names.push_back("Batch item " + std::to_string(i));
    return names;
}
inline int32_t StockOf(int prmIndex) { return prmIndex; }
inline double PriceOf(int prmIndex) { return prmIndex * 0.25; }
inline int32_t CategoryOf(int prmIndex) { return 1 + prmIndex % 3; }
inline int32_t ShelfOf(int prmIndex) { return 60 * prmIndex; }

// The reference server to use: RK_BENCH_SERVER ("host:port") and RK_BENCH_SERVER_NAME
// (default "RavikTest").
inline std::string ServerAddress() {
    const char* addressP = std::getenv("RK_BENCH_SERVER");
    return addressP != nullptr ? addressP : "";
}
inline std::string ServerName() {
    const char* nameP = std::getenv("RK_BENCH_SERVER_NAME");
    return nameP != nullptr && *nameP != '\0' ? nameP : "RavikTest";
}

}  // namespace batch_bench
