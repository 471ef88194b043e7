// Streaming and thread layout costs of the message views.
//
// Append/<side>/<kind>/<size>: one revealed character at the end of an
// answer of `size` characters (1,000, 5,000, 50,000), as the newest bot
// bubble receives it. Kind "emphasis" is emphasis delimiters that never
// match ('*' x n/2, 'a', '_' up to the size: one word as long as the
// answer). Kind "prose" is paragraphs of plain text; kind "code"
// ends in an open 60-line code block (15 lines at 1,000 characters) that the
// character goes into. Every side ends with the longer text laid out, and
// paints the same area: the part of the bubble the character changed.
//   Ours:     the bubble's own path, its view handed the longer text (only
//             the blocks from the last checked block start are parsed, laid
//             out and painted again).
//   QtNative: QTextDocument::setMarkdown on the whole text, its layout for
//             the same width, and the same area painted from the document.
//   Md4cParse: md4c parsing the whole text with empty callbacks: a floor for
//             any renderer that parses the whole text on each character.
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
#include <QVBoxLayout>

#include <cstdio>
#include <map>

#include <md4c.h>

#include "src/model/clipboard/clipboard_controller.h"
#include "tests/support/recording_message_actions.h"
#include "src/components/app_fonts.h"
#include "src/components/code/syntax_logic.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"

using namespace orvina;

namespace {

QString codeLines(int lines) {
    QString code;
    for (int i = 0; i < lines; ++i)
        code += QStringLiteral("    result_%1 = compute(values[%1], factor=3.14f)  # step %1\n").arg(i);
    return code;
}

QString codeBlock(int lines) { return QStringLiteral("```python\n") + codeLines(lines) + QStringLiteral("```\n\n"); }

QString prose(qsizetype size) {
    QString text =
        QStringLiteral("## Plan\n\nHere is how the pieces fit together, with **bold** words and `inline code`.\n\n");
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("The transform keeps the order of the records and reports what it skipped. ") +
                (i % 5 == 4 ? QStringLiteral("\n\n") : QString());
    return text.left(size);
}

enum Kind { kProse = 0, kCode = 1, kEmphasis = 2 };

// An answer of `size` characters of the kind, ending where the next character goes.
QString answer(Kind kind, qsizetype size) {
    if (kind == kEmphasis) return QString(size / 2, u'*') + u'a' + QString(size - size / 2 - 1, u'_');
    if (kind == kProse) {
        QString text = prose(size);
        while (text.endsWith(u'\n')) text.chop(1);
        return text;
    }
    const int lines = size < 2000 ? 15 : 60;
    const QString code = QStringLiteral("```python\n") + codeLines(lines) + QStringLiteral("    tail = ");
    QString head = prose(std::max<qsizetype>(size - code.size() - 2, 0));
    while (head.endsWith(u'\n')) head.chop(1);
    return head + QStringLiteral("\n\n") + code;
}

const QString kTail = QStringLiteral("and then it goes on describing the result in more words one character at a time");

// What the message rows use: the main window 600 wide, a chat, a
// clipboard, and actions that only record (nothing taps a row here).
struct RowControllers {
    RowControllers() {
        registerAppFonts();
        window.localSizePositionSettings = {0, 0, 600, 1000, 0, 0};
        window.windowFeatures.indexModel->activeSubIndex = 1;
    }
    MessageRowContext context() {
        return {chat, window, clipboard, [this]() -> std::shared_ptr<MessageActions> { return actions; }};
    }
    WindowFeaturesController window{nullptr};  // rows never reach the host
    QueryChatElementController chat;
    ClipboardController clipboard;
    std::shared_ptr<test::RecordingMessageActions> actions = std::make_shared<test::RecordingMessageActions>();
};

RowControllers& registerControllers() {
    static RowControllers controllers;
    return controllers;
}

// The area each side paints: the part of our view the last character changed.
QRect changedArea(markdown::MarkdownView* view) {
    QRect area = view->lastChangedRect().intersected(view->rect());
    return area.isEmpty() ? view->rect() : area;
}

// Results of the append benchmarks, per side, kind and size (microseconds).
std::map<std::tuple<std::string, int, int>, double>& results() {
    static std::map<std::tuple<std::string, int, int>, double> r;
    return r;
}

// Ours: the newest bubble handed base plus one more character per iteration.
void BM_Append_Ours(benchmark::State& state) {
    registerControllers();
    const Kind kind = Kind(state.range(0));
    const QString base = answer(kind, state.range(1));
    BotMessagesBubble bubble(registerControllers().context(), {.text = base, .isLastRow = true, .isStreaming = true});
    auto* view = bubble.markdownView();
    QImage image(view->width() + 50, view->height() + 800, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) {
            state.PauseTiming();
            n = 0;
            bubble.setArgs({.text = base, .isLastRow = true, .isStreaming = true});
            state.ResumeTiming();
        }
        bubble.setArgs({.text = base + kTail.left(++n), .isLastRow = true, .isStreaming = true});
        const QRect area = changedArea(view);
        view->render(&image, area.topLeft(), QRegion(area));
    }
}

// The Qt-native peer: the whole text through QTextDocument's Markdown reader
// and layout at the bubble's width, painting an area of the same size at the
// document's end (where the character went).
void BM_Append_QtNative(benchmark::State& state) {
    registerControllers();
    const Kind kind = Kind(state.range(0));
    const QString base = answer(kind, state.range(1));
    BotMessagesBubble bubble(registerControllers().context(),
                             {.text = base + QStringLiteral("x"), .isLastRow = true, .isStreaming = true});
    auto* view = bubble.markdownView();
    const QSize paintSize = changedArea(view).size();
    QTextDocument document;
    document.setDefaultFont(view->font());
    document.setTextWidth(view->maxWidth());
    QImage image(view->maxWidth() + 50, paintSize.height() + 50, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) n = 0;
        document.setMarkdown(base + kTail.left(++n) + QStringLiteral(" |"));
        const QSizeF size = document.documentLayout()->documentSize();
        QPainter painter(&image);
        const QRectF clip(0, std::max<qreal>(size.height() - paintSize.height(), 0), size.width(), paintSize.height());
        painter.translate(0, -clip.top());
        document.drawContents(&painter, clip);
    }
}

// The floor: md4c's parse of the whole text, with callbacks that do nothing.
void BM_Append_Md4cParse(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const QString base = answer(kind, state.range(1));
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
    for (int kind : {kProse, kCode, kEmphasis})
        for (int size : {1000, 5000, 50000}) b->Args({kind, size});
    b->ArgNames({"kind", "chars"})->Unit(benchmark::kMicrosecond);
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
                int kind = -1, chars = 0;
                if (std::sscanf(name.c_str() + name.find("kind:"), "kind:%d/chars:%d", &kind, &chars) != 2) continue;
                for (const char* side : {"Ours", "QtNative", "Md4cParse"})
                    if (name.find(std::string("Append_") + side + "/") != std::string::npos)
                        results()[{side, kind, chars}] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& r = results();
    std::printf("\nOne appended character, painting included (microseconds per character):\n");
    std::printf("%-6s %7s %10s %10s %10s %12s %12s\n", "kind", "chars", "ours", "Qt native", "md4c parse", "Qt / ours",
                "ours / @1K");
    for (int kind : {kProse, kCode, kEmphasis}) {
        for (int chars : {1000, 5000, 50000}) {
            const double ours = r[{"Ours", kind, chars}], qt = r[{"QtNative", kind, chars}],
                         md = r[{"Md4cParse", kind, chars}];
            const double at1k = r[{"Ours", kind, 1000}];
            std::printf("%-6s %7d %10.1f %10.1f %10.1f %11.1fx %11.2fx\n",
                        kind == kProse  ? "prose"
                        : kind == kCode ? "code"
                                        : "emph",
                        chars, ours, qt, md, ours > 0 ? qt / ours : 0, at1k > 0 ? ours / at1k : 0);
        }
    }
    std::printf(
        "targets: ours at 50K <= 500 us and <= 1.5x its 1K cost (prose and code); Qt native / ours >= 10x at 5K\n");
    return 0;
}
