#include "src/model/chat/starter_elements.h"

#include <algorithm>

#include "src/model/chat/random_source.h"

namespace orvina {

// clang-format off
StarterElementsManager::StarterElementsManager(RandomSource* random)
    : scienceElements{
          QStringLiteral("Can genetic engineering solve food scarcity?"),
          QStringLiteral("What are the limits of human lifespan extension?"),
          QStringLiteral("What are the possibilities and dangers of AGI?"),
          QStringLiteral("Can we terraform other planets to support human life?"),
          QStringLiteral("What are the effects of genetically modified crops?"),
          QStringLiteral("How can we balance gene editing benefits and risks?"),
          QStringLiteral("What role will synthetic biology play in the future?"),
          QStringLiteral("Should there be limits on human genetic modification?")},
      lifeElements{
          QStringLiteral("What makes us truly happy?"),
          QStringLiteral("How can we live in the moment?"),
          QStringLiteral("What does it mean to lead a good life?"),
          QStringLiteral("What is the meaning of life?"),
          QStringLiteral("How do we find our purpose?"),
          QStringLiteral("Can one live a fulfilling life without spirituality?"),
          QStringLiteral("What role do relationships play in a meaningful life?"),
          QStringLiteral("How can we cultivate gratitude in our daily lives?"),
          QStringLiteral("Can we find peace in a chaotic world?")},
      environmentElements{
          QStringLiteral("Can renewable energy fully replace fossil fuels?"),
          QStringLiteral("What are the solutions to water scarcity?"),
          QStringLiteral("What secrets does the ocean hold?"),
          QStringLiteral("What are the implications of melting polar ice caps?"),
          QStringLiteral("What are the barriers to renewable energy adoption?"),
          QStringLiteral("How can renewable energy become more cost-effective?"),
          QStringLiteral("What role does energy storage play in a renewable future?"),
          QStringLiteral("How do individual actions impact sustainability?"),
          QStringLiteral("How can we reduce water waste in agriculture and industry?"),
          QStringLiteral("What innovations could increase freshwater supply?"),
          QStringLiteral("How will climate change impact water security?"),
          QStringLiteral("What role does water play in geopolitical conflicts?"),
          QStringLiteral("How does ocean acidification impact ecosystems?"),
          QStringLiteral("How can we reduce plastic pollution in oceans?")},
      technologyElements{
          QStringLiteral("How can quantum computing change the world?"),
          QStringLiteral("What problems could quantum computers solve?"),
          QStringLiteral("How will quantum cryptography impact cybersecurity?"),
          QStringLiteral("What are the philosophical implications of quantum entanglement?"),
          QStringLiteral("How close are we to practical quantum computers?"),
          QStringLiteral("What role will AI play in future education?"),
          QStringLiteral("How does technology impact our mindfulness?"),
          QStringLiteral("Can AI be programmed with moral values?"),
          QStringLiteral("How can AI personalize learning?"),
          QStringLiteral("What are the risks of AI in education?"),
          QStringLiteral("How will AI change the role of teachers?"),
          QStringLiteral("Can AI close achievement gaps?")},
      universeElements{
          QStringLiteral("What are the latest discoveries in astronomy?"),
          QStringLiteral("What is dark matter?"),
          QStringLiteral("Are we alone in the universe?"),
          QStringLiteral("What can studying exoplanets teach us?"),
          QStringLiteral("How will the Halvern Telescope advance astronomy?"),
          QStringLiteral("What can we learn from deep sea creatures?"),
          QStringLiteral("What medical breakthroughs could marine organisms provide?")},
      societyElements{
          QStringLiteral("How can we address global inequality?"),
          QStringLiteral("What trends will shape the future of work?"),
          QStringLiteral("How do startups contribute to economic growth?"),
          QStringLiteral("What are the root causes of income inequality?"),
          QStringLiteral("How can we create equitable education systems?"),
          QStringLiteral("What role does systemic racism play in inequality?"),
          QStringLiteral("How can we foster empathy and understanding across divides?"),
          QStringLiteral("How will automation impact jobs?"),
          QStringLiteral("What skills will be valuable in the future economy?"),
          QStringLiteral("How can we support workers displaced by technology?"),
          QStringLiteral("What alternative economic models could create equity?")},
      _random(random) {}
// clang-format on

QList<const QStringList*> StarterElementsManager::allLists() const {
    return {&scienceElements,    &lifeElements,     &environmentElements,
            &technologyElements, &universeElements, &societyElements};
}

StarterElements StarterElementsManager::getSortedList() const {
    RandomSource& random = _random ? *_random : randomSource();
    QList<const QStringList*> working = allLists();
    QList<StarterElement> drawn;
    for (int i = 0; i < 3; ++i) {
        const int listIndex = random.nextInt(int(working.size()));
        const QStringList& list = *working.at(listIndex);
        drawn.append({list.at(random.nextInt(int(list.size())))});
        working.removeAt(listIndex);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const StarterElement& a, const StarterElement& b) { return a.text.size() < b.text.size(); });
    return {drawn.at(0), drawn.at(1), drawn.at(2)};
}

}  // namespace orvina
