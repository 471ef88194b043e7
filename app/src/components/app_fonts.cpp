#include "src/components/app_fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "src/constants/kit_style.h"

namespace orvina {

namespace {

// Adds a face from its installed file when the font database does not list
// the family yet (a bare fontconfig set-up, say).
void ensureFamily(const QString& family, const QStringList& files) {
    if (QFontDatabase::hasFamily(family)) return;
    for (const auto& file : files)
        if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
}

}  // namespace

void registerAppFonts() {
    ensureFamily(QStringLiteral("Inter"), {QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Regular.otf")});
    ensureFamily(QStringLiteral("Inter Semi Bold"),
                 {QStringLiteral("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf")});
    ensureFamily(QStringLiteral("JetBrains Mono"),
                 {QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")});
    const QString emoji = QStringLiteral("Noto Color Emoji");
    QFont::insertSubstitutions(kit::familyName(kit::FontFace::sfpro400), {QStringLiteral("Inter"), emoji});
    QFont::insertSubstitutions(kit::familyName(kit::FontFace::sfpro600), {QStringLiteral("Inter Semi Bold"), emoji});
    QFont::insertSubstitutions(kit::familyName(kit::FontFace::jetBrainsMono),
                               {QStringLiteral("JetBrains Mono"), emoji});
}

}  // namespace orvina
