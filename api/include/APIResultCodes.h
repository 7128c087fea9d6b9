#pragma once
// The status results that the library itself produces or tests. 0 is success;
// positive codes are the server's own; the library's codes are negative, apart
// from the two server codes it gives a meaning to. GetErrorCodeText (APIEvents.h)
// holds the texts of 0 to -10.
#include <cstdint>

namespace APIResult {

inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kNotImplemented = -1;
// A bad argument, an operation that could not be made, or a system failure of a
// remote call other than a communication failure, after its event was taken.
inline constexpr int32_t kUndefinedError = -2;
// No object of the kind under the handle.
inline constexpr int32_t kInvalidHandle = -3;
// A communication failure or a server exception of a remote call, after its event was taken.
inline constexpr int32_t kRemoteFailure = -5;
// A cursor that reads in blocks was moved to a negative position.
inline constexpr int32_t kNegativePosition = -4;
// A record identifier of -1 where a record is needed.
inline constexpr int32_t kInvalidRecordId = -6;
// The same code where a search condition handle names no condition.
inline constexpr int32_t kUnknownSearchCondition = kInvalidRecordId;
// Last connect result: the server speaks another interface version.
inline constexpr int32_t kIncorrectServerVersion = -7;
// Last connect result: binding the server or asking its version failed.
inline constexpr int32_t kInvalidServerName = -8;
inline constexpr int32_t kInvalidDatabaseName = -9;
// A commit of the transaction is still waiting for its final progress report.
inline constexpr int32_t kCommitInProgress = -10;
// The lowest code with a text of the library's own.
inline constexpr int32_t kLowestOwnCode = kCommitInProgress;
// A cursor inserted a record but could not move to it; it stands on its first record.
inline constexpr int32_t kInsertedRecordNotReached = -11;

// A cursor that reads in blocks moved past its last record.
inline constexpr int32_t kPastLastRecord = 1011;
// The server kept the transaction open after a commit: nothing of it is released.
inline constexpr int32_t kCommitKeptOpen = 1038;

}  // namespace APIResult
