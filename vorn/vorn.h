#pragma once

// The box-store engine: append-only box files of checksummed frames, an
// in-memory key index, compaction and crash recovery.
//
// Headers:
//   vorn/value.h            Key, Value and the value kinds (records as std::shared_ptr)
//   vorn/frame.h            Frame
//   vorn/binary_writer.h    BinaryWriter (what adapters write with), BinaryWriterImpl
//   vorn/binary_reader.h    BinaryReader (what adapters read with), BinaryReaderImpl
//   vorn/type_registry.h    TypeAdapter<T>, TypeRegistryImpl
//   vorn/builtin_adapters.h the date-time and big-integer adapters
//   vorn/crc32.h            Crc32
//   vorn/errors.h           VornError and the codec's other errors
//   vorn/log.h              the diagnostics sink
//   vorn/keystore.h         Keystore, IndexableSkipList (the in-memory index)
//   vorn/file_system.h      FileSystem, RandomAccessFile, PosixFileSystem
//   vorn/read_write_sync.h  Completion, ReadWriteSync (per-box disk order)
//   vorn/storage_backend.h  BackendManager, StorageBackendVm
//   vorn/box.h              BoxBase, Box<E>, defaultCompactionStrategy
//   vorn/vorn_impl.h        VornImpl, Vorn(), VornX::initForApp
#include "vorn/vorn_impl.h"

namespace vorn {

inline constexpr int kEngineVersion = 1;

}  // namespace vorn
