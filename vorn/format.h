#pragma once

#include <cstddef>
#include <cstdint>

// The box file format, shared by the reader, the writer and the backend.
//
// A box file is frames back to back from offset 0, with no header, trailer
// or padding; an empty file is an empty box. All numbers are little-endian.
//
//   frame := length:u32 key value? checksum:u32
//   key   := kIntKey u32 | kStringKey count:u8 utf8[count]
//   value := type id:u8, then the payload of that type
//
// The length counts the whole frame, its own four bytes and the checksum's
// included. The checksum is the CRC-32 of the frame's bytes before it. A
// frame whose content ends with its key deletes that key.
namespace vorn::format {

// --- frames -------------------------------------------------------------------

// The frame's u32 length, at its start.
inline constexpr std::uint32_t kLengthSize = 4;
// The u32 CRC-32 that ends the frame.
inline constexpr std::uint32_t kChecksumSize = 4;
// The smallest length a reader takes as a frame: the length field and the
// checksum. Such a frame holds no key, so it checks but cannot be decoded.
inline constexpr std::uint32_t kMinFrameLength = kLengthSize + kChecksumSize;
// Where a frame's key type byte stands.
inline constexpr std::uint32_t kKeyTypeOffset = kLengthSize;
// The smallest frame that holds a key type byte; what a resync after damage
// looks for, as it reads that byte before working out the checksum.
inline constexpr std::uint32_t kMinKeyedFrameLength = kMinFrameLength + 1;

// --- files --------------------------------------------------------------------

// A box's files, as home + "/" + name + suffix.
inline constexpr char kDataSuffix[] = ".vorn";         // the frames
inline constexpr char kCompactionSuffix[] = ".vornc";  // a compaction's new file, until it replaces the data file
inline constexpr char kLockSuffix[] = ".lock";         // held while the box is open
// A damaged data file's copy is the data file's path + this + epoch ms.
inline constexpr char kDamagedCopySuffix[] = ".damaged-";

// --- keys -----------------------------------------------------------------------

// Key kinds, the key's first byte.
inline constexpr std::uint8_t kIntKey = 0;     // then the key as u32
inline constexpr std::uint8_t kStringKey = 1;  // then a u8 byte count and the UTF-8 bytes
// An integer key's size after its kind byte.
inline constexpr std::size_t kIntKeySize = 4;
// The smallest key: the kind byte and a zero count (the empty string).
inline constexpr std::size_t kMinKeySize = 2;
// The largest integer key (a u32).
inline constexpr std::int64_t kMaxIntKey = 4294967295LL;
// The longest string key in UTF-8 bytes (its count is one byte).
inline constexpr std::size_t kMaxStringKeyBytes = 255;

// --- values ---------------------------------------------------------------------

// Type ids of the built-in value types, each the byte before its payload.
inline constexpr int kNullType = 0;        // no payload
inline constexpr int kIntType = 1;         // an f64, truncated toward zero on reading
inline constexpr int kDoubleType = 2;      // an f64
inline constexpr int kBoolType = 3;        // one byte, non-zero is true
inline constexpr int kStringType = 4;      // u32 byte count, UTF-8
inline constexpr int kByteListType = 5;    // u32 count, the bytes
inline constexpr int kIntListType = 6;     // u32 count, f64 each
inline constexpr int kDoubleListType = 7;  // u32 count, f64 each
inline constexpr int kBoolListType = 8;    // u32 count, a byte each
inline constexpr int kStringListType = 9;  // u32 count, strings as kStringType's payload
inline constexpr int kListType = 10;       // u32 count, values with their type ids
inline constexpr int kMapType = 11;        // u32 count, key value pairs of values with type ids
inline constexpr int kVornListType = 12;   // u32 key count, u8 box name length, Latin-1 name, keys

// Stored ids of the internal adapters.
inline constexpr int kDateTimeType = 16;              // ms since the epoch as an f64
inline constexpr int kBigIntType = 17;                // u8 character count, the decimal text
inline constexpr int kDateTimeWithTimezoneType = 18;  // ms since the epoch as an f64, a UTC flag byte

// An application adapter's id 0..kMaxAppTypeId is stored as id + kAppTypeIdBase.
inline constexpr int kAppTypeIdBase = 32;
inline constexpr int kMaxAppTypeId = 223;

// Sizes of the fixed-size parts of values.
inline constexpr std::size_t kTypeIdSize = 1;  // also the smallest value: a null
inline constexpr std::size_t kU32Size = 4;
inline constexpr std::size_t kF64Size = 8;

}  // namespace vorn::format
