#pragma once

// The box-store engine: append-only box files of checksummed frames, an
// in-memory key index, compaction and crash recovery.
namespace vorn {

inline constexpr int kEngineVersion = 1;

}  // namespace vorn
