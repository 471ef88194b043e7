#include "src/model/chat/random_source.h"

#include <QRandomGenerator>

namespace orvina {
namespace {

class SystemRandomSource final : public RandomSource {
public:
    int nextInt(int bound) override { return int(QRandomGenerator::global()->bounded(bound)); }
};

RandomSource* installed = nullptr;

}  // namespace

RandomSource& randomSource() {
    static SystemRandomSource system;
    return installed ? *installed : system;
}

void setRandomSource(RandomSource* source) { installed = source; }

}  // namespace orvina
