#pragma once

// The box-store engine: append-only box files of checksummed frames, an
// in-memory key index, compaction and crash recovery (a torn tail is cut;
// damage followed by intact frames is skipped, reported and set aside).
// Each box's file work runs on a worker thread of its own.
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
//   vorn/file_system.h      FileSystem, RandomAccessFile, PosixFileSystem (blocking calls)
//   vorn/io_worker.h        IoWorker (a box's worker thread, awaited from the event loop)
//   vorn/damage_reporter.h  DamageReport, DamageReporter
//   vorn/read_write_sync.h  Completion, ReadWriteSync (per-box disk order)
//   vorn/storage_backend.h  BackendManager, StorageBackendVm
//   vorn/box.h              BoxBase, Box<E>, defaultCompactionStrategy
//   vorn/vorn_impl.h        VornImpl, Vorn(), VornX::initForApp
#include "vorn/vorn_impl.h"

namespace vorn {

inline constexpr int kEngineVersion = 1;

}  // namespace vorn
