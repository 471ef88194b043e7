// Streaming and thread layout costs of the message views.
//
// AppendChar/*: one revealed character of a 5,000-character answer that
// holds a 60-line code block, as the newest bot bubble receives it: the
// bubble is handed the longer text, lays it out and the changed area is
// painted into an image.
//   Incremental: the bubble's own path (the last top-level block is parsed
//                and laid out again; earlier blocks keep their layout).
//   FullRebuild: the same text shown by a new view that parses and lays out
//                every block and paints all of it, as a renderer without the
//                tail path would.
// Both end with the same text on screen; the ratio is printed at the end.
// IntoOpenCodeBlock: the incremental path while the code block itself grows.
//
// ThreadLayout: a finished thread of 200 turns (100 questions, 100 answers
// with lists, tables and code) built as message rows and laid out once.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>

#include "main/controllers/clipboard_controller.h"
#include "src/components/app_fonts.h"
#include "src/components/markdown/markdown_view.h"
#include "src/constants/custom_markdown_configs/custom_markdown_configs.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/utils/registry.h"

using namespace orvina;

namespace {

QString codeBlock(int lines) {
    QString code = QStringLiteral("```python\n");
    for (int i = 0; i < lines; ++i)
        code += QStringLiteral("    result_%1 = compute(values[%1], factor=3.14f)  # step %1\n").arg(i);
    return code + QStringLiteral("```\n\n");
}

// About 5,000 characters: prose, a list, the 60-line code block, more prose.
QString longAnswer() {
    QString text = QStringLiteral("## Plan\n\nHere is how the pieces fit together, with **bold** words and `inline code`.\n\n");
    text += QStringLiteral("1. Read the input\n2. Transform it\n3. Write the output\n\n");
    text += codeBlock(60);
    for (int i = 0; text.size() < 4950; ++i)
        text += QStringLiteral("The transform keeps the order of the records and reports what it skipped. ") +
                (i % 5 == 4 ? QStringLiteral("\n\n") : QString());
    return text.left(5000);
}

const QString kTail = QStringLiteral(" and then it goes on describing the result in more words, one character at a time.");

void registerControllers() {
    static bool done = [] {
        registerAppFonts();
        auto window = std::make_shared<WindowFeaturesController>();
        window->localSizePositionSettings = {0, 0, 600, 1000, 0, 0};
        window->windowFeatures.indexModel->activeSubIndex = 1;
        Registry::instance().put(window);
        Registry::instance().put(std::make_shared<QueryChatElementController>());
        Registry::instance().put(std::make_shared<ClipboardController>());
        return true;
    }();
    (void)done;
}

void paintChanged(markdown::MarkdownView* view, QImage& image) {
    QRect area = view->lastChangedRect().intersected(view->rect());
    if (area.isEmpty()) area = view->rect();
    view->render(&image, area.topLeft(), QRegion(area));
}

// Hands the newest bubble base plus one more character of kTail per iteration.
void appendCharacters(benchmark::State& state, const QString& base) {
    registerControllers();
    BotMessagesBubble bubble({.text = base, .isLastRow = true, .isStreaming = true});
    auto* view = bubble.markdownView();
    QImage image(view->width(), view->height() + 400, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) {
            state.PauseTiming();
            n = 0;
            bubble.setArgs({.text = base, .isLastRow = true, .isStreaming = true});
            state.ResumeTiming();
        }
        bubble.setArgs({.text = base + kTail.left(++n), .isLastRow = true, .isStreaming = true});
        paintChanged(view, image);
    }
}

void BM_AppendChar_Incremental(benchmark::State& state) { appendCharacters(state, longAnswer()); }
BENCHMARK(BM_AppendChar_Incremental)->Unit(benchmark::kMicrosecond);

// The same, while the 60-line code block is the block being streamed (the
// answer ends inside it): the block is tokenized and laid out again.
void BM_AppendChar_IntoOpenCodeBlock(benchmark::State& state) {
    QString base = longAnswer().left(5000 - 60 * 62) + codeBlock(60);
    base.chop(5);  // the closing fence has not arrived yet
    appendCharacters(state, base);
}
BENCHMARK(BM_AppendChar_IntoOpenCodeBlock)->Unit(benchmark::kMicrosecond);

void BM_AppendChar_FullRebuild(benchmark::State& state) {
    registerControllers();
    const QString base = longAnswer();
    auto& clipboard = Registry::instance().find<ClipboardController>();
    QImage image(1000, 3000, QImage::Format_ARGB32_Premultiplied);
    int n = 0;
    for (auto _ : state) {
        if (n == kTail.size()) n = 0;
        markdown::MarkdownView view(MarkdownConfigs::bubbleConfig([&] { return clipboard.clipboardText; }, [] {}));
        view.setMaxWidth(580);
        view.setBlockPadding(8);
        view.setMarkdown(base + kTail.left(++n) + QStringLiteral(" |"));
        view.render(&image);
    }
}
BENCHMARK(BM_AppendChar_FullRebuild)->Unit(benchmark::kMicrosecond);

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
        items << turn(2 * i, MessageOwner::user, QStringLiteral("Question %1: how do I sort a list of records by date?").arg(i));
        QString answer = QStringLiteral("You can sort them **in place**:\n\n- parse the dates\n- compare them\n\n");
        if (i % 4 == 0) answer += codeBlock(12);
        if (i % 5 == 0) answer += QStringLiteral("| key | order |\n|---|---|\n| date | ascending |\n\n");
        answer += QStringLiteral("That keeps equal dates in their original order. ").repeated(4);
        items << turn(2 * i + 1, MessageOwner::bot, answer);
    }
    for (auto _ : state) {
        auto list = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(list.get());
        for (int i = 0; i < items.size(); ++i) column->addWidget(new MessageWidget(items[i], i == items.size() - 1));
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

    class RatioReporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                const std::string name = r.benchmark_name();
                if (name.find("Incremental") != std::string::npos) incremental = r.GetAdjustedRealTime();
                if (name.find("FullRebuild") != std::string::npos) full = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
        double incremental = 0, full = 0;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.incremental > 0 && reporter.full > 0)
        std::printf("append one character: full rebuild / incremental = %.1fx (incremental %.0f us, full %.0f us)\n",
                    reporter.full / reporter.incremental, reporter.incremental, reporter.full);
    Registry::instance().clear();
    return 0;
}
