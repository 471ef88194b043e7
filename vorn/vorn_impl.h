#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/box.h"
#include "vorn/errors.h"
#include "vorn/read_write_sync.h"
#include "vorn/storage_backend.h"
#include "vorn/type_registry.h"
#include "vorn/write_reporter.h"

namespace vorn {

// The engine instance: the type registry (with the date-time and big-integer
// adapters registered at creation), the home directory and the open boxes.
// Box names are lower-cased; the files of box n are home/n.vorn, n.vornc, n.lock.
//
//   vorn::VornImpl& engine = vorn::Vorn();
//   engine.registerAdapter(std::make_shared<ThreadAdapter>());
//   engine.init("/home/me/.local/share/orvina/localfiles");
//   std::shared_ptr<vorn::Box<Thread>> box = co_await engine.openBox<Thread>("v230threads_ab12");
class VornImpl : public TypeRegistryImpl {
public:
    VornImpl();
    ~VornImpl() override;

    // Sets the home directory; a file system other than the real one is for tests.
    void init(const QString& path, std::shared_ptr<FileSystem> fileSystem = PosixFileSystem::instance());
    const QString& homePath() const { return _home; }
    // Told of damage skipped while opening a box (see StorageBackendVm::initialize).
    void setDamageReporter(std::shared_ptr<DamageReporter> reporter) { _reporter = std::move(reporter); }
    const std::shared_ptr<DamageReporter>& damageReporter() const { return _reporter; }
    // From now on a batch whose write fails in a file call is kept: read back
    // as written, written again with the box's next write or after a back-off
    // (first, doubling up to longest), and reported; its put completes. Without
    // a write reporter the batch is taken back and its put fails.
    void setWriteReporter(std::shared_ptr<WriteReporter> reporter) { _writeReporter = std::move(reporter); }
    const std::shared_ptr<WriteReporter>& writeReporter() const { return _writeReporter; }
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
        _firstRetry = first;
        _longestRetry = longest;
    }
    std::chrono::milliseconds firstRetryDelay() const { return _firstRetry; }
    std::chrono::milliseconds longestRetryDelay() const { return _longestRetry; }
    // Whether an open box keeps batches that are not on disk.
    bool hasUnwrittenWrites() const;
    // Writes every open box's kept batches now; true when none is left.
    QCoro::Task<bool> writeUnwritten();

    // The open box of that name, the opening in progress, or a new opening.
    template <class E>
    QCoro::Task<std::shared_ptr<Box<E>>> openBox(QString name) {
        BoxFactory make = [](QString n, VornImpl* engine, std::shared_ptr<StorageBackendVm> backend) {
            return std::shared_ptr<BoxBase>(
                std::make_shared<Box<E>>(std::move(n), engine, std::move(backend), ValueType::of<E>()));
        };
        QCoro::Task<std::shared_ptr<BoxBase>> opening = openBoxInternal(name, std::move(make));
        std::shared_ptr<BoxBase> opened = co_await opening;
        co_return box<E>(opened->name());
    }

    // The open box of that name, checked against the value type E.
    template <class E>
    std::shared_ptr<Box<E>> box(const QString& name) {
        std::shared_ptr<BoxBase> b = getBoxWithoutCheckInternal(name);
        if (!b) throw VornError(QStringLiteral("Box not found. Did you forget to call Vorn.openBox()?"));
        if (!b->lazy() && b->valueType() == ValueType::of<E>()) return std::static_pointer_cast<Box<E>>(b);
        throw VornError(
            QStringLiteral("The box \"%1\" is already open and of type %2<%3>.")
                .arg(b->name(), b->lazy() ? QStringLiteral("LazyBox") : QStringLiteral("Box"), b->valueType().name()));
    }

    bool isBoxOpen(const QString& name) const;
    void unregisterBox(const QString& name);
    std::shared_ptr<BoxBase> getBoxWithoutCheckInternal(const QString& name) const;

private:
    using BoxFactory = std::function<std::shared_ptr<BoxBase>(QString, VornImpl*, std::shared_ptr<StorageBackendVm>)>;
    struct Opening {
        Completion done;
        std::exception_ptr error;
        std::shared_ptr<BoxBase> box;
    };
    QCoro::Task<std::shared_ptr<BoxBase>> openBoxInternal(QString name, BoxFactory make);

    std::map<QString, std::shared_ptr<BoxBase>> _boxes;
    std::map<QString, std::shared_ptr<Opening>> _openings;
    std::shared_ptr<BackendManager> _manager;
    QString _home;
    std::shared_ptr<DamageReporter> _reporter;
    std::shared_ptr<WriteReporter> _writeReporter;
    std::chrono::milliseconds _firstRetry{1000};
    std::chrono::milliseconds _longestRetry{60000};
};

// The process's engine instance, made on first use.
VornImpl& Vorn();

namespace VornX {
// Points the engine at directory, joined to the application documents
// directory (an absolute directory is used as it is).
void initForApp(const QString& directory);
}  // namespace VornX

}  // namespace vorn
