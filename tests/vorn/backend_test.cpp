#include <QThreadPool>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/vorn/box_fixture.h"
#include "vorn/crc32.h"

using namespace vorn;
using namespace vorn::test;

namespace {

using Model = std::map<Key, Value>;

void applyFrame(Model& m, const Frame& f) {
    if (f.deleted)
        m.erase(f.key);
    else
        m[f.key] = f.value;
}

}  // namespace

TEST_F(BoxTest, StartStates) {
    struct Case {
        const char* name;
        bool data, compacted;
        Value expected;  // value of key "k" after opening, "absent" if none
        const char* line;
    } cases[] = {
        {"data only", true, false, "from data", nullptr},
        {"compaction file only", false, true, "from compacted", "Restoring compacted file."},
        {"both", true, true, "from data", nullptr},
        {"neither", false, false, "absent", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("start%1").arg(n++);
        QDir().mkpath(home);
        if (c.data) writeFile(home + "/" + name + ".vorn", frameBytes(Frame("k", "from data")));
        if (c.compacted) writeFile(home + "/" + name + ".vornc", frameBytes(Frame("k", "from compacted")));
        LogCapture log;
        auto box = open(name);
        EXPECT_EQ(box->get("k").value_or("absent"), c.expected);
        EXPECT_TRUE(QFile::exists(home + "/" + name + ".vorn"));
        EXPECT_FALSE(QFile::exists(home + "/" + name + ".vornc"));
        EXPECT_TRUE(QFile::exists(home + "/" + name + ".lock"));
        if (c.line)
            EXPECT_EQ(log.lines, QStringList{c.line});
        else
            EXPECT_TRUE(log.lines.isEmpty());
    }
}

TEST_F(BoxTest, FirstOpenCreatesTheDirectoryAndTrailingSlashIsTheSameHome) {
    auto box = open("AppLocalSettings");
    EXPECT_EQ(box->name(), "applocalsettings");
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_EQ(QFileInfo(home + "/applocalsettings.vorn").size(), 0);
    runTask(box->put("k", 1));
    runTask(box->close());
    engine->init(home + "/", fs);
    auto again = open("applocalsettings");
    EXPECT_EQ(again->get("k"), Value(1));
    EXPECT_EQ(again->path(), home + "/applocalsettings.vorn");
}

// A box file that is not a regular file is refused at once, with an error
// that names the file and what it is; nothing blocks (a FIFO's open would
// wait for a writer), nothing is replaced, and the box is not open.
TEST_F(BoxTest, BoxFilesOfTheWrongKind) {
    QDir().mkpath(home);
    const QString target = dir.path() + "/elsewhere.vorn";
    writeFile(target, frameBytes(Frame("k", "in the target")));
    struct Case {
        const char* name;
        const char* file;  // the file made odd: ".vorn" or ".lock"
        std::function<bool(const QByteArray& path)> make;
        const char* kind;
    } cases[] = {
        {"directory", ".vorn", [](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; }, "a directory"},
        {"FIFO", ".vorn", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; },
         "a FIFO (named pipe)"},
        {"socket", ".vorn", [](const QByteArray& p) { return ::mknod(p.constData(), S_IFSOCK | 0600, 0) == 0; },
         "a socket"},
        {"character device", ".vorn",
         [](const QByteArray& p) { return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "a character device"},
        {"block device", ".vorn",
         [](const QByteArray& p) { return ::mknod(p.constData(), S_IFBLK | 0600, makedev(7, 0)) == 0; },
         "a block device"},
        {"symbolic link to a box file", ".vorn",
         [&](const QByteArray& p) { return ::symlink(QFile::encodeName(target).constData(), p.constData()) == 0; },
         "a symbolic link"},
        {"symbolic link to nothing", ".vorn",
         [&](const QByteArray& p) { return ::symlink("/nonexistent/box.vorn", p.constData()) == 0; },
         "a symbolic link"},
        {"FIFO as the lock file", ".lock", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; },
         "a FIFO (named pipe)"},
        {"symbolic link as the lock file", ".lock",
         [&](const QByteArray& p) { return ::symlink(QFile::encodeName(target).constData(), p.constData()) == 0; },
         "a symbolic link"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("odd%1").arg(n++);
        const QString path = home + "/" + name + c.file;
        if (!c.make(QFile::encodeName(path))) {
            // Making a device needs a right the test may not have.
            ASSERT_TRUE(QByteArray(c.name).endsWith("device")) << c.name << ": " << std::strerror(errno);
            continue;
        }
        try {
            open(name);
            ADD_FAILURE() << "opened";
        } catch (const VornError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot open %1: it is %2, not a regular file.").arg(path, c.kind));
        }
        EXPECT_FALSE(engine->isBoxOpen(name));
        opened.removeAll(name);
        // Left as it was; no other box file made in its place.
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    EXPECT_EQ(fileBytes(target), frameBytes(Frame("k", "in the target")));

    // A regular file that cannot be opened fails with the system's error, not as a wrong kind.
    try {
        PosixFileSystem::instance()->createNew(target);
        ADD_FAILURE() << "created over an existing file";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
        EXPECT_EQ(e.path(), target);
    }
}

// A store that cannot be written (a read-only mount or folder) opens to be
// read: every entry is there, the reporter hears at once that changes will
// not be kept, each put is kept in memory and reported, and nothing on disk
// changes: no lock file is made, no leftover compaction file removed, no
// damage cut or copied.
TEST_F(BoxTest, ReadOnlyStoreOpensToBeRead) {
    auto box = open("chat");
    runTask(box->putAll({{"q1", "one?"}, {"a1", "first answer"}}));
    runTask(box->close());
    QByteArray bytes = fileBytes(dataPath("chat"));
    bytes += frameBytes(Frame("a2", "second answer"));
    bytes[bytes.size() - 6] = char(bytes[bytes.size() - 6] ^ 0x20);  // damaged
    bytes += frameBytes(Frame("q3", "three?"));
    bytes += frameBytes(Frame("q5", "five?")).left(9);  // a torn tail
    writeFile(dataPath("chat"), bytes);
    writeFile(home + "/chat.vornc", "left by a compaction");
    writeFile(home + "/only.vornc", frameBytes(Frame("k", "restored")));

    struct Reports final : WriteReporter {
        void writeFailed(const WriteFailure& f) override { failures.push_back(f); }
        void writesRecovered(const QString&) override {}
        std::vector<WriteFailure> failures;
    };
    auto writes = std::make_shared<Reports>();
    auto damage = std::make_shared<DamageLog>();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        engine = std::make_unique<VornImpl>();
        engine->init(home, fs);
        engine->setWriteReporter(writes);
        engine->setDamageReporter(damage);
        engine->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
        writes->failures.clear();
        damage->reports.clear();
        fs->makeReadOnly(true);
        LogCapture log;
        box = open("chat");
        EXPECT_EQ(
            contents(box),
            (Model{{Key("a1"), Value("first answer")}, {Key("q1"), Value("one?")}, {Key("q3"), Value("three?")}}));
        ASSERT_EQ(writes->failures.size(), 1u);
        EXPECT_EQ(writes->failures[0].error, EROFS);
        EXPECT_TRUE(writes->failures[0].message.startsWith("the box is read-only; changes will not be kept"));
        EXPECT_TRUE(log.contains(QStringLiteral("Box chat is read-only (Cannot write %1: Read-only file system): it "
                                                "opens to be read, and changes will not be kept.")
                                     .arg(dataPath("chat"))));
        ASSERT_EQ(damage->reports.size(), 1u);
        EXPECT_EQ(damage->reports[0].copyPath, QString());

        runTask(box->put("q4", "four?"));  // kept, shown, reported
        EXPECT_EQ(box->get("q4"), Value("four?"));
        EXPECT_TRUE(box->hasUnwritten());
        EXPECT_EQ(writes->failures.size(), 2u);
        runTask(box->compact());
        EXPECT_THROW(runTask(box->clear()), FileSystemError);

        auto only = open("only");  // a compaction file alone is read where it is
        EXPECT_EQ(only->get("k"), Value("restored"));
        runTask(only->close());
        runTask(box->close());
        fs->makeReadOnly(false);
        EXPECT_EQ(fileBytes(dataPath("chat")), bytes);
        EXPECT_EQ(fileBytes(home + "/chat.vornc"), "left by a compaction");
        EXPECT_TRUE(QFile::exists(home + "/only.vornc"));
        EXPECT_FALSE(QFile::exists(dataPath("only")));
        EXPECT_EQ(QDir(home).entryList({"*.lock", "*.damaged-*"}, QDir::Files), QStringList{});
    }

    // A store folder that cannot even be made: the boxes open empty.
    const QString missing = dir.path() + "/missing";
    engine = std::make_unique<VornImpl>();
    engine->init(missing, fs);
    engine->setWriteReporter(writes);
    engine->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    fs->makeReadOnly(true);
    auto fresh = runTask(engine->openBox<Value>("fresh"));
    EXPECT_EQ(fresh->length(), 0u);
    runTask(fresh->put("k", 1));
    EXPECT_EQ(fresh->get("k"), Value(1));
    EXPECT_TRUE(fresh->hasUnwritten());
    runTask(fresh->close());
    fs->makeReadOnly(false);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Each damage copies the box file aside; older copies of the same box go
// once the copies together would be more than the box file's size (so a
// box keeps the copy of its latest damage), never another box's copy or a
// file that is not such a copy.
TEST_F(BoxTest, DamageCopiesAreBounded) {
    QDir().mkpath(home);
    writeFile(home + "/box.vorn.damaged-100", "older copy");
    writeFile(home + "/box.vorn.damaged-notes", "not a copy");
    writeFile(home + "/other.vorn.damaged-100", "another box's copy");
    QByteArray bytes;
    for (int i = 0; i < 5; ++i) bytes += frameBytes(Frame(QStringLiteral("k%1").arg(i), QString(200, 'v')));
    QStringList made;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QByteArray damaged = bytes;
        damaged[10] = char(damaged[10] ^ 0x01);
        writeFile(dataPath(), damaged);
        auto reporter = std::make_shared<DamageLog>();
        engine->setDamageReporter(reporter);
        auto box = open();
        ASSERT_EQ(reporter->reports.size(), 1u);
        made << QFileInfo(reporter->reports[0].copyPath).fileName();
        EXPECT_EQ(fileBytes(reporter->reports[0].copyPath), damaged);
        EXPECT_EQ(QDir(home).entryList({"*.damaged-*"}, QDir::Files, QDir::Name),
                  (QStringList{made.last(), "box.vorn.damaged-notes", "other.vorn.damaged-100"}));
        runTask(box->close());
    }
}

// A box cut at every byte offset reopens with exactly the frames wholly on
// disk before the cut, and the next write goes right after them.
TEST_F(BoxTest, CutAtEveryByteOffset) {
    auto box = open("cut");
    std::vector<FramePtr> written;
    std::vector<std::pair<Key, Value>> batches[] = {
        {{"a", 1}},
        {{"b", "two"}},
        {{1, ValueList{1.5, "x"}}},
        {{"a", ValueMap{{"m", true}}}},
        {{"c", QString(40, 'c')}, {"d", 4}},  // one batch of two frames
        {{"b", Value()}},
    };
    for (auto& batch : batches) runTask(box->putAllValues(batch));
    runTask(box->deleteKey("c"));
    runTask(box->close());
    const QByteArray full = fileBytes(dataPath("cut"));

    // Frame boundaries and the state after each frame, from the file itself.
    std::vector<qsizetype> ends{0};
    std::vector<Model> states{Model{}};
    {
        BinaryReaderImpl r(full, engine.get());
        Model m;
        while (FramePtr f = r.readFrame(r.position())) {
            applyFrame(m, *f);
            ends.push_back(r.position());
            states.push_back(m);
        }
        ASSERT_EQ(ends.back(), full.size());
        ASSERT_EQ(ends.size(), 9u);
    }

    for (qsizetype cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QString name = QStringLiteral("c%1").arg(cut);
        writeFile(home + "/" + name + ".vorn", full.left(cut));
        std::size_t whole = 0;
        while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
        LogCapture log;
        auto b = open(name);
        EXPECT_EQ(contents(b), states[whole]);
        EXPECT_EQ(log.contains("Recovering corrupted box."), cut != ends[whole]);
        EXPECT_EQ(QFileInfo(dataPath(name)).size(), ends[whole]);
        runTask(b->put("next", 1));
        EXPECT_EQ(QFileInfo(dataPath(name)).size(), ends[whole] + frameBytes(Frame("next", 1)).size());
        runTask(b->close());
    }
}

// A frame whose checksum holds around content that cannot be decoded.
static QByteArray checkedFrame(const QByteArray& content) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(content.size() + 8), bytes.data());
    bytes += content;
    QByteArray crc(4, '\0');
    qToLittleEndian(Crc32::compute(bytes.constData(), 0, static_cast<std::size_t>(bytes.size())), crc.data());
    return bytes + crc;
}

// Damage is skipped and everything usable around it kept, with the original
// (what of it can be read) set aside and the damage reported; only a torn
// tail (a short frame, or zeros, with nothing whole after it) is cut.
TEST_F(BoxTest, DamageTable) {
    QDir().mkpath(home);
    const QByteArray badKey = checkedFrame(QByteArray::fromHex("02016103"));       // key type 2
    const QByteArray unknownType = checkedFrame(QByteArray::fromHex("01016b0d"));  // value type 13
    // Frames of about 1.5 KB, so that a 4 KiB sector holds a few of them.
    auto text = [](int i) { return QString(1500 + i, 'v'); };
    std::vector<QByteArray> frames;
    for (int i = 0; i < 7; ++i) frames.push_back(frameBytes(Frame(QStringLiteral("k%1").arg(i), text(i))));
    std::vector<qsizetype> at{0};
    for (const QByteArray& f : frames) at.push_back(at.back() + f.size());
    QByteArray original;
    for (const QByteArray& f : frames) original += f;

    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        std::vector<int> lost;              // frames whose keys do not survive
        std::vector<DamagedRange> skipped;  // empty: a damaged tail, cut
        const char* reason = nullptr;       // in every report, when given
        bool copyFails = false;
        qsizetype unreadableAt = -1;  // a 4 KiB sector the disk cannot read, through the seam
    } cases[] = {
        {"flip in frame 1", [&](QByteArray& b) { b[10] = char(b[10] ^ 0x01); }, {0}, {{at[0], at[1] - at[0]}}},
        {"flip in a length field",
         [&](QByteArray& b) { b[at[3]] = char(b[at[3]] ^ 0x04); },
         {3},
         {{at[3], at[4] - at[3]}}},
        {"flip in a middle frame",
         [&](QByteArray& b) { b[at[4] - 6] = char(b[at[4] - 6] ^ 0x20); },
         {3},
         {{at[3], at[4] - at[3]}}},
        // A whole last frame whose checksum fails is damage, not a torn write.
        {"flip in the last frame",
         [&](QByteArray& b) { b[at[7] - 6] = char(b[at[7] - 6] ^ 0x20); },
         {6},
         {{at[6], at[7] - at[6]}},
         "checksum mismatch"},
        // A frame whose checksum holds but which cannot be decoded costs only itself.
        {"undecodable key type",
         [&](QByteArray& b) { b.insert(at[3], badKey); },
         {},
         {{at[3], badKey.size()}},
         "cannot be decoded: Unsupported key type. Frame might be corrupted."},
        // The smallest length a frame may have holds no key: it checks, so
        // it is a frame, and one that cannot be decoded.
        {"frame of the smallest length",
         [&](QByteArray& b) { b.insert(at[3], checkedFrame({})); },
         {},
         {{at[3], 8}},
         "cannot be decoded: Not enough bytes available."},
        {"unknown value type last",
         [&](QByteArray& b) { b += unknownType; },
         {},
         {{at[7], unknownType.size()}},
         "cannot be decoded: Cannot read, unknown typeId: 13."},
        {"run of zero bytes",
         [&](QByteArray& b) { std::fill(b.begin() + at[2] + 3, b.begin() + at[4] + 5, '\0'); },
         {2, 3, 4},
         {{at[2], at[5] - at[2]}}},
        // The last write reached the file whole but its length field is
        // wrong: damage, set aside, not a torn write.
        {"flip in the last frame's length field",
         [&](QByteArray& b) { b[at[6]] = char(b[at[6]] ^ 0x40); },
         {6},
         {{at[6], at[7] - at[6]}}},
        {"garbage tail longer than a frame header",
         [&](QByteArray& b) { b += QByteArray("stray bytes, not a frame ").repeated(200); },
         {},
         {{at[7], 5000}}},
        {"cut mid-frame", [&](QByteArray& b) { b.truncate(at[5] + 9); }, {5, 6}, {}},
        // What a crash after delayed allocation leaves: the file's length
        // reached the disk, its last blocks did not and read as zeros.
        {"zeroed tail after the last frame", [&](QByteArray& b) { b += QByteArray(5000, '\0'); }, {}, {}},
        {"zeros from a sector boundary inside the last frames",
         [&](QByteArray& b) {
             ASSERT_LT(at[2], 4096);
             ASSERT_GT(at[3], 4096);
             std::fill(b.begin() + 4096, b.end(), '\0');
         },
         {2, 3, 4, 5, 6},
         {}},
        // A flipped length leads nowhere, and the next frame is damaged too:
        // the search goes on to the first intact frame after both.
        {"two damaged frames in a row",
         [&](QByteArray& b) {
             b[at[3]] = char(b[at[3]] ^ 0x04);
             b[at[4] + 4] = 5;  // no key kind
         },
         {3, 4},
         {{at[3], at[5] - at[3]}}},
        // The intact frame between them is followed by no frame start: only
        // the search without looking ahead finds it.
        {"an intact frame between two damaged ones at the end",
         [&](QByteArray& b) {
             b[at[4]] = char(b[at[4]] ^ 0x04);
             b[at[6] + 4] = 5;
         },
         {4, 6},
         {{at[4], at[5] - at[4]}, {at[6], at[7] - at[6]}}},
        {"unreadable sector", [](QByteArray&) {}, {2, 3, 4, 5}, {{at[2], at[6] - at[2]}}, "unreadable", false, 4096},
        {"two damages and a cut",
         [&](QByteArray& b) {
             b[at[1] + 7] = char(b[at[1] + 7] ^ 0x10);
             b[at[4] + 7] = char(b[at[4] + 7] ^ 0x10);
             b.truncate(at[6] + 3);
         },
         {1, 4, 6},
         {{at[1], at[2] - at[1]}, {at[4], at[5] - at[4]}}},
        {"copy fails",
         [&](QByteArray& b) { b[10] = char(b[10] ^ 0x01); },
         {0},
         {{at[0], at[1] - at[0]}},
         nullptr,
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("damaged%1").arg(n++);
        QByteArray bytes = original;
        c.damage(bytes);
        writeFile(dataPath(name), bytes);
        auto reporter = std::make_shared<DamageLog>();
        engine->setDamageReporter(reporter);
        fs->failCopies(c.copyFails);
        if (c.unreadableAt >= 0) fs->makeUnreadable(c.unreadableAt, 4096);
        LogCapture log;
        auto box = open(name);
        fs->failCopies(false);
        fs->makeUnreadable(0, 0);
        if (c.unreadableAt >= 0) std::fill(bytes.begin() + c.unreadableAt, bytes.begin() + c.unreadableAt + 4096, '\0');

        QByteArray survivors;
        std::vector<Key> keys;
        for (int i = 0; i < 7; ++i) {
            if (std::find(c.lost.begin(), c.lost.end(), i) != c.lost.end()) continue;
            keys.push_back(Key(QStringLiteral("k%1").arg(i)));
            survivors += frames[i];
            EXPECT_EQ(box->get(keys.back()), Value(text(i)));
        }
        EXPECT_EQ(box->keys(), keys);

        const QStringList copies = QDir(home).entryList({name + ".vorn.damaged-*"}, QDir::Files);
        if (c.skipped.empty() || c.copyFails) {
            EXPECT_TRUE(copies.isEmpty());
        } else {
            ASSERT_EQ(copies.size(), 1);
            const QString copy = home + "/" + copies[0];
            EXPECT_EQ(fileBytes(copy), bytes);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        ASSERT_EQ(reporter->reports.size(), c.skipped.size());
        for (std::size_t i = 0; i < c.skipped.size(); ++i) {
            const DamageReport& r = reporter->reports[i];
            EXPECT_EQ(DamagedRange({r.offset, r.bytesSkipped}), c.skipped[i]);
            EXPECT_EQ(r.box, name);
            if (c.reason) {
                EXPECT_TRUE(r.reason.startsWith(c.reason)) << r.reason.toStdString();
            }
            EXPECT_EQ(r.copyPath, c.copyFails ? QString() : home + "/" + copies.value(0));
        }
        EXPECT_TRUE(log.contains("Recovering corrupted box."));
        if (c.skipped.empty()) {
            // A torn tail: cut where the intact frames end, as before.
            EXPECT_EQ(fileBytes(dataPath(name)), survivors);
        } else if (c.copyFails) {
            EXPECT_EQ(fileBytes(dataPath(name)), bytes);  // untouched without a copy
        } else {
            EXPECT_EQ(fileBytes(dataPath(name)), survivors);  // rewritten with the intact frames
        }

        // The box works on; once rewritten, the damage is not reported again.
        runTask(box->put("after", 1));
        runTask(box->close());
        engine = std::make_unique<VornImpl>();
        engine->init(home, fs);
        engine->setDamageReporter(reporter);
        box = open(name);
        EXPECT_EQ(box->get("after"), Value(1));
        EXPECT_EQ(box->length(), keys.size() + 1);
        EXPECT_EQ(reporter->reports.size(), c.skipped.size() * (c.copyFails ? 2 : 1));
        runTask(box->close());
    }
}

// A file of several read chunks, decoded in batches: each key ends with its
// last frame in the file (across batches), removals hold, and damage found
// by checksum and by decoding is reported in file order.
TEST_F(BoxTest, LargeFileKeepsEachKeysLastFrameAndReportsDamageInOrder) {
    QDir().mkpath(home);
    const QByteArray unknownType = checkedFrame(QByteArray::fromHex("01016b0d"));  // value type 13
    QByteArray bytes;
    Model expected;
    std::vector<DamagedRange> damage;
    auto add = [&](const FramePtr& f) {
        bytes += frameBytes(*f);
        applyFrame(expected, *f);
    };
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 40; ++i) {
            const QString key = QStringLiteral("k%1").arg(i);
            if (round == 3 && i % 5 == 0)
                add(Frame::deletion(key));
            else if (round < 2 || i % 2 == 0)
                add(Frame::make(key, QString(30000 + round, QChar(u'a' + round))));
        }
        if (round == 1) {
            // A frame whose checksum fails, in the second chunk.
            const QByteArray f = frameBytes(Frame("flipped", 1));
            damage.push_back({bytes.size(), f.size()});
            bytes += f;
            bytes[bytes.size() - 6] = char(bytes[bytes.size() - 6] ^ 0x20);
        }
        if (round == 2) {
            damage.push_back({bytes.size(), unknownType.size()});
            bytes += unknownType;
        }
    }
    // A later checksum failure, after the undecodable frame.
    const QByteArray last = frameBytes(Frame("late", 2));
    damage.push_back({bytes.size(), last.size()});
    bytes += last;
    bytes[bytes.size() - 6] = char(bytes[bytes.size() - 6] ^ 0x20);
    add(Frame::make("tail", 3));
    ASSERT_GT(bytes.size(), 2 * FileWindow::kChunk);

    writeFile(dataPath("large"), bytes);
    auto reporter = std::make_shared<DamageLog>();
    engine->setDamageReporter(reporter);
    LogCapture log;
    auto box = open("large");
    EXPECT_EQ(contents(box), expected);
    ASSERT_EQ(reporter->reports.size(), damage.size());
    for (std::size_t i = 0; i < damage.size(); ++i)
        EXPECT_EQ(DamagedRange({reporter->reports[i].offset, reporter->reports[i].bytesSkipped}), damage[i]) << i;
    EXPECT_TRUE(reporter->reports[1].reason.startsWith("cannot be decoded"))
        << reporter->reports[1].reason.toStdString();
    runTask(box->close());
}

// A box larger than the open keeps batches in flight (about 2 MiB per pool
// thread), with keys put and removed again and again across batches: the
// index ends as a replay of the file in order says.
TEST_F(BoxTest, LargeBoxOpenAppliesBatchesInFileOrder) {
    QDir().mkpath(home);
    const std::int64_t target =
        (2 * std::int64_t(QThreadPool::globalInstance()->maxThreadCount()) + 6) * FileWindow::kChunk;
    std::mt19937 rng(58);
    QByteArray bytes;
    for (int version = 0; bytes.size() < target; ++version) {
        const Key key(QStringLiteral("k%1").arg(rng() % 300));
        if (rng() % 10 == 0)
            bytes += frameBytes(*Frame::deletion(key));
        else
            bytes += frameBytes(
                Frame(key, ValueList{version, QString(1000 + int(rng() % 11000), QChar(u'a' + version % 26))}));
    }
    Model replay;
    BinaryReaderImpl r(bytes, engine.get());
    while (FramePtr f = r.readFrame(r.position())) applyFrame(replay, *f);
    ASSERT_EQ(r.position(), bytes.size());

    writeFile(dataPath("large"), bytes);
    auto box = open("large");
    EXPECT_EQ(contents(box), replay);
    EXPECT_EQ(QFileInfo(dataPath("large")).size(), bytes.size());
}

// One damaged frame anywhere in a 50 MB box of 1,000 entries costs that
// entry alone, whether its own length still leads to the next frame or the
// next one must be searched for through bytes full of frame-like numbers,
// and so does a 4 KiB sector the disk cannot read.
TEST_F(BoxTest, DamageInALargeBoxCostsOneFrame) {
    QDir().mkpath(home);
    constexpr int kEntries = 1000;
    // About 50 KB each: maps of text and numbers, as chat records are.
    auto value = [](int i) {
        ValueList turns;
        for (int t = 0; t < 120; ++t)
            turns.push_back(ValueMap{{"text", QString(360 + (i + t) % 40, QChar(u'a' + (i * 7 + t) % 26))},
                                     {"n", i * 1000 + t},
                                     {"at", 1.7e12 + t}});
        return Value(turns);
    };
    auto key = [](int i) { return Key(QStringLiteral("query_threads/%1").arg(i)); };
    QByteArray original;
    std::vector<qsizetype> at{0};
    for (int i = 0; i < kEntries; ++i) {
        original += frameBytes(Frame(key(i), value(i)), engine.get());
        at.push_back(original.size());
    }
    ASSERT_GT(original.size(), 45'000'000);

    struct Case {
        const char* name;
        int frame;
        std::function<void(QByteArray&)> damage;
        qsizetype unreadableAt = -1;  // through the seam
    } cases[] = {
        {"flip early", 10, [&](QByteArray& b) { b[at[10] + 20000] = char(b[at[10] + 20000] ^ 0x08); }},
        {"flip in a middle frame's length field", 500,
         [&](QByteArray& b) { b[at[500] + 1] = char(b[at[500] + 1] ^ 0x02); }},
        {"zeroed page", 300,
         [&](QByteArray& b) {
             const qsizetype page = (at[300] / 4096 + 2) * 4096;
             ASSERT_LT(page + 4096, at[301]);
             std::fill(b.begin() + page, b.begin() + page + 4096, '\0');
         }},
        {"flip in the last frame", kEntries - 1,
         [&](QByteArray& b) { b[at[kEntries] - 100] = char(b[at[kEntries] - 100] ^ 0x01); }},
        {"unreadable sector", 700, [](QByteArray&) {}, (at[700] / 4096 + 3) * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = original;
        c.damage(bytes);
        writeFile(dataPath("big"), bytes);
        bytes = {};
        auto reporter = std::make_shared<DamageLog>();
        engine->setDamageReporter(reporter);
        if (c.unreadableAt >= 0) {
            ASSERT_LT(c.unreadableAt + 4096, at[c.frame + 1]);
            fs->makeUnreadable(c.unreadableAt, 4096);
        }
        auto box = open("big");
        fs->makeUnreadable(0, 0);
        ASSERT_EQ(reporter->reports.size(), 1u);
        EXPECT_EQ(DamagedRange({reporter->reports[0].offset, reporter->reports[0].bytesSkipped}),
                  DamagedRange({at[c.frame], at[c.frame + 1] - at[c.frame]}));
        EXPECT_EQ(box->length(), std::size_t(kEntries - 1));
        std::vector<int> wrong;  // entries missing or not as written (values too long to print)
        for (int i = 0; i < kEntries; ++i)
            if (i != c.frame && box->get(key(i)) != value(i)) wrong.push_back(i);
        EXPECT_EQ(wrong, std::vector<int>{});
        EXPECT_FALSE(box->get(key(c.frame)));
        runTask(box->close());
        for (const QString& f : QDir(home).entryList({"big.vorn*"}, QDir::Files)) QFile::remove(home + "/" + f);
    }
}

// The search for a frame after damage is bounded: bytes that keep looking
// like frames would make it quadratic. Past its budget the rest counts as a tail.
TEST(FrameScan, ResyncSearchIsBounded) {
    // Every 16 bytes something that looks like a frame until its checksum.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += QByteArray::fromHex(
                       "10000000"
                       "01"
                       "0161"
                       "0300") +
                   QByteArray(7, 'x');
    const QByteArray good = frameBytes(Frame("k", QString(50, 'v')));
    const QByteArray bytes = good + garbage + good;
    const FrameScan found = FrameHelper::scanFrames(bytes.constData(), bytes.size());
    ASSERT_EQ(found.frames.size(), 2u);
    EXPECT_EQ(found.skipped, (std::vector<DamagedRange>{{good.size(), garbage.size()}}));
    EXPECT_FALSE(found.resyncGaveUp);
    const FrameScan bounded = FrameHelper::scanFrames(bytes.constData(), bytes.size(), {}, 1000);
    EXPECT_EQ(bounded.frames.size(), 1u);
    EXPECT_EQ(bounded.tailAt, good.size());
    EXPECT_TRUE(bounded.resyncGaveUp);
}

// The open reads the file through a window of chunks: the frames, the last
// one ending at the file's end, and damage found by looking ahead read the
// same whatever the chunk size; a file that gives fewer bytes than its size
// (cut while it is read) keeps the frames before the cut, the rest is damage.
TEST(FrameScan, AnyChunkSizeFindsTheSameFramesAndAShortReadEndsThem) {
    QByteArray bytes;
    std::vector<std::int64_t> at;
    for (int i = 0; i < 5; ++i) {
        at.push_back(bytes.size());
        bytes += frameBytes(Frame(QStringLiteral("k%1").arg(i), QString(10 + 7 * i, 'v')));
    }
    at.push_back(bytes.size());
    QByteArray lengthFlipped = bytes;
    const auto flipAt = static_cast<qsizetype>(at[2]);
    lengthFlipped[flipAt] = char(lengthFlipped[flipAt] ^ 0x04);
    struct Case {
        const char* name;
        const QByteArray& file;
        std::int64_t chunk;
        std::int64_t readable;  // bytes the reads give before they stop
        std::vector<std::int64_t> frames;
        std::vector<DamagedRange> skipped;
    };
    const std::vector<std::int64_t> all(at.begin(), at.end() - 1);
    const std::vector<std::int64_t> withoutTwo{at[0], at[1], at[3], at[4]};
    const Case cases[] = {
        {"one chunk", bytes, FileWindow::kChunk, bytes.size(), all, {}},
        {"chunks of 16 bytes", bytes, 16, bytes.size(), all, {}},
        {"chunks of one byte", bytes, 1, bytes.size(), all, {}},
        {"a flipped length, one chunk",
         lengthFlipped,
         FileWindow::kChunk,
         bytes.size(),
         withoutTwo,
         {{at[2], at[3] - at[2]}}},
        {"a flipped length, chunks of 16 bytes", lengthFlipped, 16, bytes.size(), withoutTwo, {{at[2], at[3] - at[2]}}},
        {"reads stop inside frame 3",
         bytes,
         FileWindow::kChunk,
         at[3] + 5,
         {at[0], at[1], at[2]},
         {{at[3], bytes.size() - at[3]}}},
        {"reads stop inside frame 3, chunks of 16 bytes",
         bytes,
         16,
         at[3] + 5,
         {at[0], at[1], at[2]},
         {{at[3], bytes.size() - at[3]}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileWindow window(
            [&c](char* out, std::int64_t from, std::int64_t n) -> std::int64_t {
                const std::int64_t count = std::max<std::int64_t>(0, std::min(n, c.readable - from));
                std::memcpy(out, c.file.constData() + from, static_cast<std::size_t>(count));
                return count;
            },
            c.file.size(), c.chunk);
        const FrameScan found = FrameHelper::scanFrames(window, {});
        std::vector<std::int64_t> offsets;
        for (const FrameSpan& f : found.frames) offsets.push_back(f.offset);
        EXPECT_EQ(offsets, c.frames);
        EXPECT_EQ(found.skipped, c.skipped);
        EXPECT_EQ(found.tailAt, -1);
    }
}

TEST_F(BoxTest, BadInput) {
    QDir().mkpath(home);
    // Garbage: not one frame, so the box opens empty and says it recovered.
    writeFile(dataPath("garbage"), QByteArray(1000, '\xAB'));
    {
        LogCapture log;
        auto b = open("garbage");
        EXPECT_EQ(b->length(), 0u);
        EXPECT_TRUE(log.contains("Recovering corrupted box."));
    }
    writeFile(dataPath("empty"), QByteArray());
    EXPECT_EQ(open("empty")->length(), 0u);

    // A store directory nothing can be created in (also as root).
    VornImpl readOnly;
    readOnly.init("/proc/self");
    EXPECT_THROW(runTask(readOnly.openBox<Value>("nope")), FileSystemError);
    EXPECT_FALSE(readOnly.isBoxOpen("nope"));
}

// The worked example: A (30 bytes), B (40), C (25); B replaced by B' (45), C deleted.
TEST_F(BoxTest, CompactionKeepsTheLiveFramesInOrder) {
    auto box = open();
    auto text = [](int n) { return Value(QString(n, QLatin1Char('x'))); };  // frame = 18 + n bytes
    runTask(box->put(1, text(12)));
    runTask(box->put(2, text(22)));
    runTask(box->put(3, text(7)));
    runTask(box->put(2, text(27)));
    runTask(box->deleteKey(3));
    ASSERT_EQ(QFileInfo(dataPath()).size(), 30 + 40 + 25 + 45 + 13);
    runTask(box->compact());
    const QByteArray after = fileBytes(dataPath());
    EXPECT_EQ(after, frameBytes(Frame(1, text(12))) + frameBytes(Frame(2, text(27))));
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_EQ(box->deletedEntries(), 0u);
    runTask(box->put(4, 1));
    EXPECT_EQ(QFileInfo(dataPath()).size(), 75 + frameBytes(Frame(4, 1)).size());
    // Compacted again: from the places the first compaction gave the frames.
    runTask(box->put(1, text(2)));
    runTask(box->compact());
    EXPECT_EQ(fileBytes(dataPath()),
              frameBytes(Frame(2, text(27))) + frameBytes(Frame(4, 1)) + frameBytes(Frame(1, text(2))));
    box = reopen(box);
    EXPECT_EQ(box->keys(), (std::vector<Key>{Key(1), Key(2), Key(4)}));
    EXPECT_EQ(box->get(1), text(2));
    EXPECT_EQ(box->get(2), text(27));
}

// A rename that fails leaves the old file in force and no compaction file.
TEST_F(BoxTest, CompactionSurvivesAFailedRename) {
    auto box = open();
    for (int i = 0; i < 5; ++i) runTask(box->put("k", i));
    runTask(box->put("other", "x"));
    const QByteArray before = fileBytes(dataPath());
    fs->failRenames(true);
    EXPECT_THROW(runTask(box->compact()), FileSystemError);
    fs->failRenames(false);
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_EQ(fileBytes(dataPath()), before);
    // The box keeps working on its old file.
    runTask(box->put("after", 1));
    EXPECT_EQ(box->get("after"), Value(1));
    box = reopen(box);
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_EQ(box->get("k"), Value(4));
    EXPECT_EQ(box->get("other"), Value("x"));
    EXPECT_EQ(box->get("after"), Value(1));
}

TEST_F(BoxTest, CompactionOfAFrameBeyondTheFileFails) {
    FaultFileSystem& real = *fs;
    BackendManager manager(fs);
    QDir().mkpath(home);
    std::shared_ptr<StorageBackendVm> backend = runTask(manager.open("raw", home));
    TypeRegistryImpl registry;
    Keystore ks;
    runTask(backend->initialize(&registry, &ks));
    FramePtr a = Frame::make("a", 1);
    runTask(backend->writeFrames({a}));
    const QByteArray before = fileBytes(home + "/raw.vorn");
    FramePtr ghost = Frame::make("ghost", 1);
    ghost->length = 20;
    ghost->offset = 4000;
    try {
        runTask(backend->compact([&] { return std::vector<FramePtr>{a, ghost}; }));
        FAIL();
    } catch (const VornError& e) {
        EXPECT_EQ(e.message(), "Could not compact box: Unexpected EOF.");
    }
    EXPECT_EQ(fileBytes(home + "/raw.vorn"), before);
    EXPECT_FALSE(QFile::exists(home + "/raw.vornc"));
    // Not left pending: the next request compacts.
    EXPECT_FALSE(backend->compactionPending());
    bool asked = false;
    runTask(backend->compact([&] {
        asked = true;
        return std::vector<FramePtr>{a};
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(fileBytes(home + "/raw.vorn"), before);
    runTask(backend->close());
    (void)real;
}

TEST_F(BoxTest, QueuedBatchesKeepTheirOrderAndAFailedOneLeavesNoTrace) {
    auto box = open();
    runTask(box->put("first", 0));
    const qsizetype start = QFileInfo(dataPath()).size();
    fs->holdWrites();
    QCoro::Task<> slow = box->put("a", QString(100, 'a'));
    QCoro::Task<> next = box->put("b", "b");
    fs->release();
    runTask(std::move(slow));
    runTask(std::move(next));
    EXPECT_EQ(fileBytes(dataPath()).mid(start),
              frameBytes(Frame("a", QString(100, 'a'))) + frameBytes(Frame("b", "b")));

    // The first of two queued batches fails part-way through its bytes: the
    // second starts where the first started, and nothing of the first is left.
    const qsizetype before = QFileInfo(dataPath()).size();
    fs->holdWrites();
    QCoro::Task<> failing = box->putAllValues({{"x", 1}, {"y", 2}});
    QCoro::Task<> after = box->put("z", 3);
    fs->failNextWrite(frameBytes(Frame("x", 1)).size());  // a whole frame of it reaches the disk
    fs->release();
    EXPECT_THROW(runTask(std::move(failing)), FileSystemError);
    runTask(std::move(after));
    EXPECT_EQ(fileBytes(dataPath()).mid(before), frameBytes(Frame("z", 3)));
    box = reopen(box);
    EXPECT_FALSE(box->get("x"));
    EXPECT_FALSE(box->get("y"));
    EXPECT_EQ(box->get("z"), Value(3));
}

TEST_F(BoxTest, ClearAndClose) {
    auto box = open();
    runTask(box->putAllValues({{"a", 1}, {"b", 2}}));
    EXPECT_EQ(runTask(box->clear()), 2u);
    EXPECT_EQ(QFileInfo(dataPath()).size(), 0);
    runTask(box->put("c", 3));
    EXPECT_EQ(fileBytes(dataPath()), frameBytes(Frame("c", 3)));
    const QByteArray data = fileBytes(dataPath());
    runTask(box->close());
    EXPECT_FALSE(QFile::exists(home + "/box.lock"));
    EXPECT_EQ(fileBytes(dataPath()), data);
    EXPECT_FALSE(engine->isBoxOpen("box"));
}
