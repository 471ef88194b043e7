#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/qt_wait.h"
#include "tests/vorn/fault_file_system.h"
#include "vorn/log.h"
#include "vorn/vorn_impl.h"

namespace vorn::test {

using orvina::test::runTask;

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray frameBytes(const Frame& f, const TypeRegistry* registry = nullptr) {
    BinaryWriterImpl w(registry);
    w.writeFrame(f);
    return w.toBytes().toByteArray();
}

// Collects the engine's diagnostic lines while installed.
class LogCapture {
public:
    LogCapture() {
        _old = setLogSink([this](const QString& l) { lines << l; });
    }
    ~LogCapture() { setLogSink(std::move(_old)); }
    bool contains(const QString& s) const { return lines.contains(s); }
    QStringList lines;

private:
    LogSink _old;
};

// Keeps what the engine reports.
struct DamageLog final : DamageReporter {
    void boxDamaged(const DamageReport& r) override { reports.push_back(r); }
    void compactionFailed(const CompactionFailure& f) override { failures.push_back(f); }
    std::vector<DamageReport> reports;
    std::vector<CompactionFailure> failures;
};

// A fresh engine over a temporary home directory with a fault-injecting
// layer over real files.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path() + "/store";
        engine = std::make_unique<VornImpl>();
        engine->init(home, fs);
    }
    void TearDown() override { closeAll(); }

    void closeAll() {
        for (const QString& n : opened)
            if (auto b = engine->getBoxWithoutCheckInternal(n)) runTask(b->close());
    }

    std::shared_ptr<Box<Value>> open(const QString& name = "box") {
        opened << name.toLower();
        return runTask(engine->openBox<Value>(name));
    }
    // Closes the box and opens it again on a new engine, as a restart does.
    std::shared_ptr<Box<Value>> reopen(const std::shared_ptr<Box<Value>>& box) {
        const QString name = box->name();
        runTask(box->close());
        engine = std::make_unique<VornImpl>();
        engine->init(home, fs);
        return open(name);
    }
    QString dataPath(const QString& name = "box") const { return home + "/" + name + ".vorn"; }

    std::map<Key, Value> contents(const std::shared_ptr<Box<Value>>& box) {
        std::map<Key, Value> m;
        for (const Key& k : box->keys()) m.emplace(k, *box->get(k));
        return m;
    }

    QTemporaryDir dir;
    QString home;
    std::shared_ptr<FaultFileSystem> fs = std::make_shared<FaultFileSystem>();
    std::unique_ptr<VornImpl> engine;
    QStringList opened;
};

}  // namespace vorn::test
