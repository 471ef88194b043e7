#pragma once

#include <cerrno>
#include <memory>

#include "vorn/errors.h"
#include "vorn/file_system.h"
#include "vorn/read_write_sync.h"

namespace vorn::test {

// Real files with faults on demand: writes that wait until released, a
// write that stores only part of its bytes and then fails, failing renames.
class FaultFileSystem final : public FileSystem {
public:
    // Writes to data files wait from now until release().
    void holdWrites() { _gate = std::make_shared<Completion>(); }
    void release() {
        if (_gate) _gate->complete();
        _gate.reset();
    }
    // The next write to a data file stores `partial` bytes, then fails.
    void failNextWrite(qsizetype partial = 0) {
        _failWrite = true;
        _partial = partial;
    }
    void failRenames(bool fail) { _failRename = fail; }
    int writes = 0;

    bool exists(const QString& path) override { return _real->exists(path); }
    QCoro::Task<> createDirectories(const QString& path) override { return _real->createDirectories(path); }
    QCoro::Task<> createEmpty(const QString& path) override { return _real->createEmpty(path); }
    QCoro::Task<> remove(const QString& path) override { return _real->remove(path); }
    QCoro::Task<> rename(const QString& from, const QString& to) override {
        if (_failRename) throw FileSystemError(EIO, QStringLiteral("Cannot rename"), from);
        return _real->rename(from, to);
    }
    QCoro::Task<std::unique_ptr<RandomAccessFile>> open(const QString& path, OpenMode mode) override {
        QCoro::Task<std::unique_ptr<RandomAccessFile>> t = _real->open(path, mode);
        std::unique_ptr<RandomAccessFile> file = co_await t;
        co_return std::unique_ptr<RandomAccessFile>(std::make_unique<FaultFile>(this, std::move(file), path));
    }
    QCoro::Task<QByteArray> readAll(const QString& path) override { return _real->readAll(path); }
    QCoro::Task<std::unique_ptr<RandomAccessFile>> openLocked(const QString& path) override {
        return _real->openLocked(path);
    }
    QCoro::Task<> removeLocked(const QString& path, RandomAccessFile& lockFile) override {
        return _real->removeLocked(path, lockFile);
    }

private:
    class FaultFile final : public RandomAccessFile {
    public:
        FaultFile(FaultFileSystem* fs, std::unique_ptr<RandomAccessFile> real, QString path)
            : _fs(fs), _real(std::move(real)), _isData(path.endsWith(QLatin1String(".vorn"))) {}
        QCoro::Task<std::int64_t> length() override { return _real->length(); }
        std::int64_t position() const override { return _real->position(); }
        QCoro::Task<> setPosition(std::int64_t p) override { return _real->setPosition(p); }
        QCoro::Task<std::int64_t> readInto(char* b, std::int64_t n) override { return _real->readInto(b, n); }
        QCoro::Task<> writeFrom(QByteArrayView data) override {
            if (_isData) {
                if (std::shared_ptr<Completion> gate = _fs->_gate) {
                    Completion& g = *gate;
                    co_await g;
                }
                ++_fs->writes;
                if (_fs->_failWrite) {
                    _fs->_failWrite = false;
                    QCoro::Task<> part = _real->writeFrom(data.first(std::min(_fs->_partial, data.size())));
                    co_await part;
                    throw FileSystemError(EIO, QStringLiteral("Cannot write"), QStringLiteral("(injected)"));
                }
            }
            QCoro::Task<> t = _real->writeFrom(data);
            co_await t;
        }
        QCoro::Task<> truncate(std::int64_t n) override { return _real->truncate(n); }
        QCoro::Task<> sync() override { return _real->sync(); }
        QCoro::Task<> close() override { return _real->close(); }

    private:
        FaultFileSystem* _fs;
        std::unique_ptr<RandomAccessFile> _real;
        bool _isData;
    };

    std::shared_ptr<FileSystem> _real = PosixFileSystem::instance();
    std::shared_ptr<Completion> _gate;
    bool _failWrite = false;
    qsizetype _partial = 0;
    bool _failRename = false;
};

}  // namespace vorn::test
