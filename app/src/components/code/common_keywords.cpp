// The reserved words of each language the highlighter knows. Blocks are
// built with no selected language, so these only colour a block that
// selects its languages.
#include <QHash>

#include "src/components/code/syntax_logic.h"

namespace orvina::ReservedWords {

namespace {

QSet<QString> words(const char* spaceSeparated) {
    QSet<QString> out;
    for (const QString& w : QString::fromLatin1(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

const char* tableOf(LanguageEnum language) {
    switch (language) {
    case LanguageEnum::java:
        return "abstract assert boolean break byte case catch char class const continue default do double else enum "
               "extends final finally float for goto if implements import instanceof int interface long native new "
               "package private protected public return short static strictfp super switch synchronized this throw "
               "throws transient try void volatile while true false null var record yield";
    case LanguageEnum::python:
        return "False None True and as assert async await break class continue def del elif else except finally for "
               "from global if import in is lambda nonlocal not or pass raise return try while with yield match case";
    case LanguageEnum::c:
        return "auto break case char const continue default do double else enum extern float for goto if inline int "
               "long register restrict return short signed sizeof static struct switch typedef union unsigned void "
               "volatile while _Bool _Complex _Imaginary";
    case LanguageEnum::cpp:
        return "alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class concept const "
               "consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete "
               "do double dynamic_cast else enum explicit export extern false float for friend goto if inline int long "
               "mutable namespace new noexcept not nullptr operator or private protected public register "
               "reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch "
               "template this thread_local throw true try typedef typeid typename union unsigned using virtual void "
               "volatile wchar_t while";
    case LanguageEnum::csharp:
        return "abstract as base bool break byte case catch char checked class const continue decimal default "
               "delegate do double else enum event explicit extern false finally fixed float for foreach goto if "
               "implicit in int interface internal is lock long namespace new null object operator out override params "
               "private protected public readonly ref return sbyte sealed short sizeof stackalloc static string struct "
               "switch this throw true try typeof uint ulong unchecked unsafe ushort using virtual void volatile while "
               "var async await";
    case LanguageEnum::dart:
        return "abstract as assert async await break case catch class const continue covariant default deferred do "
               "dynamic else enum export extends extension external factory false final finally for get if implements "
               "import in interface is late library mixin new null on operator part required rethrow return set show "
               "static super switch sync this throw true try typedef var void while with yield";
    case LanguageEnum::go:
        return "break case chan const continue default defer else fallthrough for func go goto if import interface "
               "map package range return select struct switch type var true false nil iota";
    case LanguageEnum::javascript:
    case LanguageEnum::typescript:
        return "await break case catch class const continue debugger default delete do else enum export extends false "
               "finally for function if implements import in instanceof interface let new null package private "
               "protected public return static super switch this throw true try typeof var void while with yield "
               "undefined async of type namespace declare readonly abstract as any number string boolean";
    case LanguageEnum::rust:
        return "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match "
               "mod move mut pub ref return self Self static struct super trait true type unsafe use where while";
    case LanguageEnum::swift:
        return "associatedtype class deinit enum extension fileprivate func import init inout internal let open "
               "operator private protocol public rethrows static struct subscript typealias var break case continue "
               "default defer do else fallthrough for guard if in repeat return switch where while as catch false is "
               "nil super self Self throw throws true try";
    case LanguageEnum::bash:
        return "if then else elif fi case esac for select while until do done in function time coproc return exit "
               "local export readonly declare";
    case LanguageEnum::ruby:
        return "BEGIN END alias and begin break case class def defined do else elsif end ensure false for if in module "
               "next nil not or redo rescue retry return self super then true undef unless until when while yield";
    case LanguageEnum::sql:
        return "SELECT FROM WHERE INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE DROP ALTER INDEX JOIN LEFT RIGHT "
               "INNER OUTER ON GROUP BY ORDER HAVING LIMIT AS AND OR NOT NULL IS IN LIKE DISTINCT UNION PRIMARY KEY";
    case LanguageEnum::php:
        return "abstract and array as break callable case catch class clone const continue declare default do echo "
               "else elseif empty enddeclare endfor endforeach endif endswitch endwhile extends final finally fn for "
               "foreach function global goto if implements include instanceof insteadof interface isset list match "
               "namespace new or print private protected public require return static switch throw trait try unset "
               "use var while xor yield";
    case LanguageEnum::kotlin:
        return "as break class continue do else false for fun if in interface is null object package return super "
               "this throw true try typealias typeof val var when while";
    default: return "";
    }
}

}  // namespace

const QSet<QString>& wordsOf(LanguageEnum language) {
    static const QHash<LanguageEnum, QSet<QString>> table = [] {
        QHash<LanguageEnum, QSet<QString>> t;
        for (int i = 0; i < kLanguageCount; ++i) {
            const auto language = static_cast<LanguageEnum>(i);
            t.insert(language, words(tableOf(language)));
        }
        return t;
    }();
    return *table.constFind(language);
}

}  // namespace orvina::ReservedWords
