#pragma once

#include <QByteArray>
#include <QtEndian>

#include <vector>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/builtin_adapters.h"
#include "vorn/crc32.h"
#include "vorn/storage_backend.h"

namespace vorn::test {

inline const TypeRegistryImpl& fuzzRegistry() {
    static const TypeRegistryImpl reg = [] {
        TypeRegistryImpl r;
        registerBuiltinAdapters(r);
        return r;
    }();
    return reg;
}

// Decodes frames from the start until nothing or an error; then finds and
// decodes them as a box open does, skipping damage: the frames found must lie
// in order inside the bytes, apart from the damage and the tail.
inline void decodeAll(const QByteArray& data) {
    BinaryReaderImpl reader(data, &fuzzRegistry());
    try {
        while (FramePtr f = reader.readFrame(reader.position())) {
            if (reader.position() > data.size()) std::abort();
        }
    } catch (const VornError&) {
    } catch (const RangeError&) {
    } catch (const FormatError&) {}
    // Decoding errors are damage: they must never escape the scan.
    const FrameScan scan = FrameHelper::scanFrames(
        data.constData(), data.size(), [](std::int64_t, const char* bytes, std::uint32_t length) {
            FramePtr f;
            return FrameHelper::decodeFrame(bytes, length, &fuzzRegistry(), f);
        });
    std::int64_t end = 0;
    std::size_t skipped = 0;
    for (const FrameSpan& f : scan.frames) {
        while (skipped < scan.skipped.size() && scan.skipped[skipped].offset == end)
            end += scan.skipped[skipped++].length;
        if (f.offset != end || f.length < 8 || f.offset + f.length > data.size()) std::abort();
        end += f.length;
    }
    while (skipped < scan.skipped.size() && scan.skipped[skipped].offset == end) end += scan.skipped[skipped++].length;
    if (skipped != scan.skipped.size() || (scan.tailAt != -1 && scan.tailAt != end)) std::abort();
}

// Frames of every kind to damage.
inline std::vector<QByteArray> fuzzSeeds() {
    const TypeRegistryImpl& reg = fuzzRegistry();
    std::vector<Value> values{Value(),
                              Value(7),
                              Value(2.5),
                              Value(true),
                              Value(QStringLiteral("héllo 😀")),
                              Value(QByteArray("\x01\x02\x03", 3)),
                              Value(IntList{1, 2}),
                              Value(DoubleList{1.5}),
                              Value(BoolList{true, false}),
                              Value(QStringList{"a", "b"}),
                              Value(ValueList{1, "x", ValueList{Value()}}),
                              Value(ValueMap{{"k", ValueMap{{1, 2.0}}}}),
                              Value(DateTime{1500000, true}),
                              Value(DateTimeWithoutTZ{1500000}),
                              Value(*BigInt::parse("-123456789012345678901234567890"))};
    std::vector<QByteArray> seeds;
    for (const Value& v : values) {
        BinaryWriterImpl w(&reg);
        w.writeFrame(Frame(QStringLiteral("key"), v));
        w.writeFrame(*Frame::deletion(3));
        seeds.push_back(w.toBytes().toByteArray());
    }
    return seeds;
}

// Rewrites each frame's checksum so damage reaches the decoding of its content.
inline void fixChecksums(QByteArray& data) {
    qsizetype pos = 0;
    while (data.size() - pos >= 8) {
        const auto n = qFromLittleEndian<std::uint32_t>(data.constData() + pos);
        if (n < 8 || n > data.size() - pos) return;
        qToLittleEndian<std::uint32_t>(Crc32::compute(data.constData(), static_cast<std::size_t>(pos), n - 4),
                                       data.data() + pos + n - 4);
        pos += n;
    }
}

}  // namespace vorn::test
