// Streaming and thread layout costs of the message views.
//
// Append/<side>/<shape>/<size>: one character appended to a growing answer
// of `size` characters (1,000, 5,000, 50,000) of one of six shapes, as the
// newest bot bubble receives it, in steady state: the bubble is built with
// the answer and the event loop turned until its view shows it (past the
// view's pause after a large build), then each timed character is handed to
// the bubble, the event loop is turned once and the area the character
// changed is painted. Shapes:
//   prose       paragraphs of plain text with some bold and inline code;
//   prose+code  prose, then an open 60-line code block the character goes
//               into (15 lines at 1,000 characters);
//   code        the whole answer one open code block;
//   list        one long bullet list, its last item being typed;
//   paragraph   one long paragraph (one line, no blank line);
//   table       one long table, its last row being typed.
// Sides:
//   Ours:      the bubble's own path as above ("lagging" counts the
//              characters the view had not shown after the turn: a throttle
//              deferring them would make the time look smaller than it is).
//   QtNative:  QTextDocument::setMarkdown on the whole text, its layout at
//              the bubble's width, and an area as high as ours painted at
//              the document's end (where the character went).
//   Md4cParse: md4c parsing the whole text with empty callbacks: a floor for
//              any renderer that parses the whole text on each character.
// The table at the end prints each side per answer and the ratios.
//
// ThreadLayout: a finished thread of 200 turns (100 questions, 100 answers
// with lists, tables and code) built as message rows and laid out once.

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

#include <md4c.h>

#include "platform/core/clock.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "tests/support/recording_message_actions.h"
#include "src/components/app_fonts.h"
#include "src/components/code/syntax_logic.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "tests/support/fake_window_manager.h"

using namespace orvina;

namespace {

QString codeLines(int lines, int from = 0) {
    QString code;
    for (int i = from; i < from + lines; ++i)
        code += QStringLiteral("    result_%1 = compute(values[%1], factor=3.14f)  # step %1\n").arg(i);
    return code;
}

QString codeBlock(int lines) { return QStringLiteral("```python\n") + codeLines(lines) + QStringLiteral("```\n\n"); }

QString sentence(int i) {
    return i % 7 == 3 ? QStringLiteral("The transform keeps **the order** of the records and reports `skipped` ones. ")
           : i % 7 == 5 ? QStringLiteral("Each pass reads the input once, so the cost grows with the number of rows. ")
                        : QStringLiteral("The transform keeps the order of the records and reports what it skipped. ");
}

QString prose(qsizetype size) {
    QString text =
        QStringLiteral("## Plan\n\nHere is how the pieces fit together, with **bold** words and `inline code`.\n\n");
    for (int i = 0; text.size() < size; ++i) text += sentence(i) + (i % 5 == 4 ? QStringLiteral("\n\n") : QString());
    return text.left(size);
}

enum Shape { kProse = 0, kProseCode, kCode, kList, kParagraph, kTable, kShapes };
const char* const kShapeNames[kShapes] = {"prose", "prose+code", "code", "list", "paragraph", "table"};

QString trimmedEnd(QString text) {
    while (text.endsWith(u'\n') || text.endsWith(u' ')) text.chop(1);
    return text;
}

// An answer of about `size` characters of the shape, ending where the next character goes.
QString answer(Shape shape, qsizetype size) {
    switch (shape) {
    case kProse: return trimmedEnd(prose(size)) + u' ';
    case kProseCode: {
        const int lines = size < 2000 ? 15 : 60;
        const QString code = QStringLiteral("```python\n") + codeLines(lines) + QStringLiteral("    tail = ");
        return trimmedEnd(prose(std::max<qsizetype>(size - code.size() - 2, 0))) + QStringLiteral("\n\n") + code;
    }
    case kCode: {
        QString text = QStringLiteral("```python\n");
        for (int i = 0; text.size() < size - 12; ++i) text += codeLines(1, i);
        return text + QStringLiteral("    tail = ");
    }
    case kList: {
        QString text = QStringLiteral("Steps:\n\n");
        for (int i = 0; text.size() < size - 40; ++i)
            text += QStringLiteral("- Step %1: %2\n").arg(i + 1).arg(trimmedEnd(sentence(i)));
        return text + QStringLiteral("- Last step: ");
    }
    case kParagraph: {
        QString text;
        for (int i = 0; text.size() < size; ++i) text += sentence(i);
        return text;
    }
    case kTable: {
        QString text = QStringLiteral("| # | name | value | note |\n|---|---|--:|---|\n");
        for (int i = 0; text.size() < size - 40; ++i)
            text += QStringLiteral("| %1 | item %1 | %2 | kept in order |\n").arg(i + 1).arg(i * 3.25, 0, 'f', 2);
        return text + QStringLiteral("| last | final item | 0.00 | ");
    }
    case kShapes: break;
    }
    return {};
}

// What is typed at the end: words, or for the table the rest of its last
// row and three more rows like the others.
QString tailOf(Shape shape) {
    if (shape == kTable)
        return QStringLiteral("kept in order |\n") +
               QStringLiteral("| 9%1 | item 9%1 | 2%1.25 | kept in order |\n").arg(1) +
               QStringLiteral("| 9%1 | item 9%1 | 2%1.25 | kept in order |\n").arg(2) +
               QStringLiteral("| 9%1 | item 9%1 | 2%1.25 | kept in order |\n").arg(3);
    return QStringLiteral(
        "and then it goes on describing the result in more words one character at a time, as a model would "
        "write it when the answer is long and the reader waits");
}

// What the message rows use: the main window 600 wide, a chat, a
// clipboard, and actions that only record (nothing taps a row here).
struct RowControllers {
    RowControllers() {
        registerAppFonts();
        window.localSizePositionSettings = {0, 0, 600, 1000, 0, 0};
        window.windowFeatures.indexModel->activeSubIndex = 1;
    }
    MessageRowContext context() {
        return {clock, chat, window, clipboard, chatState,
                [this]() -> std::shared_ptr<MessageActions> { return actions; }};
    }
    platform::SystemClock clock;  // the rows' timers
    test::FakeWindowManager windows;
    WindowFeaturesController window{clock, windows, nullptr};  // rows never reach the host
    QueryChatElementController chat{clock};
    ClipboardController clipboard;
    QuickChatElementController quickChat{clock};
    const ChatState chatState{chat, quickChat, window};
    std::shared_ptr<test::RecordingMessageActions> actions = std::make_shared<test::RecordingMessageActions>();
};

RowControllers& registerControllers() {
    static RowControllers controllers;
    return controllers;
}

BotBubbleArgs streaming(const QString& text) { return {.text = text, .isLastRow = true, .isStreaming = true}; }

// Hands the bubble the text and turns the event loop until its view shows
// it (the bubble adds the typing mark " |") and no pause after a large
// rebuild is running.
void settle(BotMessagesBubble& bubble, const QString& text) {
    bubble.setArgs(streaming(text));
    const QString shown = text + QStringLiteral(" |");
    QElapsedTimer timer;
    timer.start();
    while ((bubble.markdownView()->markdown() != shown || bubble.markdownView()->pausing()) &&
           timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

// Per side, shape and size: microseconds per character, and (ours) the
// height painted per character and the share of characters left lagging.
struct Figures {
    double us = 0;
    double paintedPx = 0;
    double lagging = 0;
};
std::map<std::tuple<std::string, int, int>, Figures>& results() {
    static std::map<std::tuple<std::string, int, int>, Figures> r;
    return r;
}

// Ours: the newest bubble, in steady state, handed one more character per iteration.
void BM_Append_Ours(benchmark::State& state) {
    registerControllers();
    const Shape shape = Shape(state.range(0));
    const QString base = answer(shape, state.range(1));
    BotMessagesBubble bubble(registerControllers().context(), streaming(base));
    auto* view = bubble.markdownView();
    const QString kTail = tailOf(shape);
    // Past the build: the first characters after it (a first cut of a long
    // text's layout), then back to the answer.
    settle(bubble, base);
    for (int k = 1; k <= 8; ++k) settle(bubble, base + kTail.left(k));
    settle(bubble, base);
    QImage image(view->width(), 64, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    double painted = 0, lagging = 0;
    for (auto _ : state) {
        if (n == kTail.size()) {
            state.PauseTiming();
            n = 0;
            settle(bubble, base);
            state.ResumeTiming();
        }
        const QString text = base + kTail.left(++n);
        bubble.setArgs(streaming(text));
        QCoreApplication::processEvents();
        if (view->markdown().size() != text.size() + 2) ++lagging;
        const QRect area = view->lastChangedRect().intersected(view->rect());
        if (area.isEmpty()) continue;
        if (image.width() < area.width() || image.height() < area.height())
            image = QImage(std::max(image.width(), area.width()), std::max(image.height(), area.height()),
                           QImage::Format_ARGB32_Premultiplied);
        view->render(&image, QPoint(), QRegion(area));
        painted += area.height();
    }
    const double count = double(state.iterations());
    state.counters["painted_px"] = painted / count;
    state.counters["lagging"] = lagging / count;
    auto& f = results()[{"Ours", shape, int(state.range(1))}];
    f.paintedPx = painted / count;
    f.lagging = lagging / count;
}

// The Qt-native peer: the whole text through QTextDocument's Markdown reader
// and layout at the bubble's width, painting an area as high as ours at the
// document's end (where the character went).
void BM_Append_QtNative(benchmark::State& state) {
    registerControllers();
    const Shape shape = Shape(state.range(0));
    const QString base = answer(shape, state.range(1));
    BotMessagesBubble bubble(registerControllers().context(), streaming(base));
    auto* view = bubble.markdownView();
    const double ours = results()[{"Ours", shape, int(state.range(1))}].paintedPx;
    const int paintHeight = std::max(int(ours), 40);
    QTextDocument document;
    document.setDefaultFont(view->font());
    document.setTextWidth(view->maxWidth());
    QImage image(view->maxWidth() + 50, paintHeight + 50, QImage::Format_ARGB32_Premultiplied);
    const QString kTail = tailOf(shape);
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) n = 0;
        document.setMarkdown(base + kTail.left(++n) + QStringLiteral(" |"));
        const QSizeF size = document.documentLayout()->documentSize();
        QPainter painter(&image);
        const QRectF clip(0, std::max<qreal>(size.height() - paintHeight, 0), size.width(), paintHeight);
        painter.translate(0, -clip.top());
        document.drawContents(&painter, clip);
    }
}

// The floor: md4c's parse of the whole text, with callbacks that do nothing.
void BM_Append_Md4cParse(benchmark::State& state) {
    const QString base = answer(Shape(state.range(0)), state.range(1));
    const QString kTail = tailOf(Shape(state.range(0)));
    MD_PARSER parser{};
    parser.flags =
        MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) n = 0;
        const QByteArray utf8 = (base + kTail.left(++n) + QStringLiteral(" |")).toUtf8();
        benchmark::DoNotOptimize(md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr));
    }
}

void appendArgs(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < kShapes; ++shape)
        for (int size : {1000, 5000, 50000}) b->Args({shape, size});
    b->ArgNames({"shape", "chars"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Append_Ours)->Apply(appendArgs);
BENCHMARK(BM_Append_QtNative)->Apply(appendArgs);
BENCHMARK(BM_Append_Md4cParse)->Apply(appendArgs);

// Tokenizing the 60-line block alone (a block built from nothing does it once).
void BM_Tokenize_60Lines(benchmark::State& state) {
    const QString code = codeLines(60);
    for (auto _ : state) benchmark::DoNotOptimize(SyntaxLogic::tokenize(code));
}
BENCHMARK(BM_Tokenize_60Lines)->Unit(benchmark::kMicrosecond);

ThreadItemPtr turn(int i, MessageOwner owner, const QString& text) {
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = owner;
    message->messageType = MessageType::assistant;
    message->messageContents.set(QStringLiteral("messageContent"), text);
    message->messageSubRefNo = QStringLiteral("m%1").arg(i);
    message->messageTime = 0;
    auto item = std::make_shared<ThreadItem>();
    item->messagesRefNo = QStringLiteral("t%1").arg(i);
    item->messages = {message};
    item->messageOwner = owner;
    item->selectedMessageIndex = 0;
    return item;
}

void BM_ThreadLayout_200Turns(benchmark::State& state) {
    registerControllers();
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 100; ++i) {
        items << turn(2 * i, MessageOwner::user,
                      QStringLiteral("Question %1: how do I sort a list of records by date?").arg(i));
        QString answer = QStringLiteral("You can sort them **in place**:\n\n- parse the dates\n- compare them\n\n");
        if (i % 4 == 0) answer += codeBlock(12);
        if (i % 5 == 0) answer += QStringLiteral("| key | order |\n|---|---|\n| date | ascending |\n\n");
        answer += QStringLiteral("That keeps equal dates in their original order. ").repeated(4);
        items << turn(2 * i + 1, MessageOwner::bot, answer);
    }
    for (auto _ : state) {
        auto list = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(list.get());
        for (int i = 0; i < items.size(); ++i)
            column->addWidget(new MessageWidget(registerControllers().context(), items[i], i == items.size() - 1));
        list->resize(1000, 100);
        column->activate();
        benchmark::DoNotOptimize(list->sizeHint());
        state.PauseTiming();  // tearing the rows down is not part of the layout
        list.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThreadLayout_200Turns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    class TableReporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                // With repetitions, the median stands for the benchmark.
                if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
                const std::string name = r.benchmark_name();
                int shape = -1, chars = 0;
                const auto at = name.find("shape:");
                if (at == std::string::npos || std::sscanf(name.c_str() + at, "shape:%d/chars:%d", &shape, &chars) != 2)
                    continue;
                for (const char* side : {"Ours", "QtNative", "Md4cParse"})
                    if (name.find(std::string("Append_") + side + "/") != std::string::npos)
                        results()[{side, shape, chars}].us = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& r = results();
    std::printf("\nOne appended character in steady state, the event loop turned and the changed area painted:\n");
    std::printf("%-11s %6s %12s %14s %12s %10s %10s %10s %8s\n", "shape", "chars", "ours ms", "QTextDoc ms", "md4c ms",
                "Qt / ours", "ours/@1K", "painted px", "lagging");
    for (int shape = 0; shape < kShapes; ++shape) {
        for (int chars : {1000, 5000, 50000}) {
            const Figures ours = r[{"Ours", shape, chars}];
            const double qt = r[{"QtNative", shape, chars}].us, md = r[{"Md4cParse", shape, chars}].us;
            const double at1k = r[{"Ours", shape, 1000}].us;
            std::printf("%-11s %6d %12.3f %14.3f %12.3f %9.1fx %9.2fx %10.0f %7.0f%%\n", kShapeNames[shape], chars,
                        ours.us / 1000, qt / 1000, md / 1000, ours.us > 0 ? qt / ours.us : 0,
                        at1k > 0 ? ours.us / at1k : 0, ours.paintedPx, 100 * ours.lagging);
        }
    }
    std::printf("targets: ours at 50K <= 1 ms and <= 1.5x its 1K cost, for every shape\n");
    return 0;
}
