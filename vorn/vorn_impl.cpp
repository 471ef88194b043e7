#include "vorn/vorn_impl.h"

#include <QDir>
#include <QStandardPaths>

#include "vorn/builtin_adapters.h"

namespace vorn {

VornImpl::VornImpl() { registerBuiltinAdapters(*this); }

VornImpl::~VornImpl() = default;

void VornImpl::init(const QString& path, std::shared_ptr<FileSystem> fileSystem) {
    _home = path;
    _manager = BackendManager::select(std::move(fileSystem));
}

bool VornImpl::isBoxOpen(const QString& name) const { return _boxes.count(name.toLower()) > 0; }

void VornImpl::unregisterBox(const QString& name) {
    const QString n = name.toLower();
    _boxes.erase(n);
    _openings.erase(n);
}

std::shared_ptr<BoxBase> VornImpl::getBoxWithoutCheckInternal(const QString& name) const {
    auto it = _boxes.find(name.toLower());
    return it == _boxes.end() ? nullptr : it->second;
}

namespace {
QCoro::Task<> closeQuietly(std::shared_ptr<BoxBase> box) {
    try {
        QCoro::Task<> t = box->close();
        co_await t;
    } catch (...) {}
}
}  // namespace

QCoro::Task<std::shared_ptr<BoxBase>> VornImpl::openBoxInternal(QString name, BoxFactory make) {
    name = name.toLower();
    // The name becomes a file name in the home directory.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        throw VornError(QStringLiteral("The box name \"%1\" is not allowed: it may not contain \"/\".").arg(name));
    std::shared_ptr<BoxBase> existing = getBoxWithoutCheckInternal(name);
    if (existing) co_return existing;
    std::shared_ptr<Opening> joined;
    auto inProgress = _openings.find(name);
    if (inProgress != _openings.end()) joined = inProgress->second;
    if (joined) {
        Completion& done = joined->done;
        co_await done;
        if (joined->error) std::rethrow_exception(joined->error);
        // A copy: handed an lvalue, the task's co_return moves from it, which
        // would leave the box empty for the next joined opening.
        co_return std::shared_ptr<BoxBase>(joined->box);
    }

    auto opening = std::make_shared<Opening>();
    _openings[name] = opening;
    std::shared_ptr<BoxBase> made;
    std::exception_ptr error;
    try {
        if (!_manager)
            throw VornError(QStringLiteral("You need to initialize Vorn or provide a path to store the box."));
        QCoro::Task<std::shared_ptr<StorageBackendVm>> backendTask = _manager->open(name, _home);
        std::shared_ptr<StorageBackendVm> backend = co_await backendTask;
        backend->setDamageReporter(_reporter);
        made = make(name, this, backend);
        QCoro::Task<> init = made->initialize();
        co_await init;
        _boxes[name] = made;
    } catch (...) {
        error = std::current_exception();
    }
    auto mine = _openings.find(name);
    if (mine != _openings.end() && mine->second == opening) _openings.erase(mine);
    if (error) {
        // The half-made box releases its files (and lock) before the error
        // reaches the callers, so a new attempt can open the box at once.
        if (made) {
            QCoro::Task<> closing = closeQuietly(made);
            co_await closing;
        }
        opening->error = error;
        opening->done.complete();
        std::rethrow_exception(error);
    }
    opening->box = made;
    opening->done.complete();
    co_return made;
}

bool VornImpl::hasUnwrittenWrites() const {
    for (const auto& [name, box] : _boxes)
        if (box->hasUnwritten()) return true;
    return false;
}

QCoro::Task<bool> VornImpl::writeUnwritten() {
    std::vector<std::shared_ptr<BoxBase>> boxes;
    for (const auto& [name, box] : _boxes)
        if (box->hasUnwritten()) boxes.push_back(box);
    for (const std::shared_ptr<BoxBase>& box : boxes) {
        QCoro::Task<> t = box->writeUnwritten();
        co_await t;
    }
    co_return !hasUnwrittenWrites();
}

VornImpl& Vorn() {
    static VornImpl instance;
    return instance;
}

namespace VornX {
void initForApp(const QString& directory) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    Vorn().init(QDir(documents).filePath(directory));
}
}  // namespace VornX

}  // namespace vorn
