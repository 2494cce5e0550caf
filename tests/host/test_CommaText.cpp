#include "mqCommaText.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <random>
#include <utility>
#include <vector>

namespace {

// The length is passed explicitly because a QByteArray built from a bare C string stops at the
// first null byte, and some cases need that byte inside the text.
QByteArray Bytes(const char* s, qsizetype n)
{
    return QByteArray(s, n);
}

// Angle brackets keep empty lines and blanks visible in a failure message: the lines "a" and ""
// show as [<a><>], an empty list as [].
std::string Show(const QStringList& lines)
{
    std::string out = "[";
    for (const QString& line : lines)
        out += "<" + line.toStdString() + ">";
    return out + "]";
}

} // namespace

TEST(CommaText, ReadsItemsAsTheReadingRuleSays)
{
    struct Case
    {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"\t\r\n ", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a b", {"a", "b"}},
        {"a , b", {"a", "b"}},
        {"a \t\r\n b", {"a", "b"}},
        {"  a", {"a"}},
        {"a  ", {"a"}},
        // Two commas enclose an empty item, with or without blanks between them.
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {"a , , b", {"a", "", "b"}},
        // Only a comma at the very end adds an empty item.
        {"a,", {"a", ""}},
        {"a, ", {"a"}},
        {",", {"", ""}},
        {",a", {"", "a"}},
        {" ,a", {"", "a"}},
        {"a,,", {"a", "", ""}},
        {"\"a b\"", {"a b"}},
        {"\"a,b\"", {"a,b"}},
        {"\" a \"", {" a "}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"", {""}},
        {"\"\"\"\"", {"\""}},
        {"\"\"\"\"\"\"", {"\"\""}},
        {"\"a\",\"\"", {"a", ""}},
        {"\"a\",\"\",", {"a", "", ""}},
        {"\"a\" \"b\"", {"a", "b"}},
        {"\"a\" , , \"b\"", {"a", "", "b"}},
        {"  \"x y\"  ,  z  ", {"x y", "z"}},
        // A quote ends a quoted item even without a separator after it.
        {"\"a\"b", {"a", "b"}},
        // A quote inside an unquoted item is an ordinary character.
        {"a\"b", {"a\"b"}},
        // An unterminated quoted item runs to the end of the text.
        {"\"abc", {"abc"}},
        {"\"a\"\"", {"a\""}},
        {"\"", {""}},
        {"\x01"
         "a\x02"
         "b\x1f",
         {"a", "b"}},
        {"\"a\tb\r\nc\"", {"a\tb\r\nc"}},
        {"\xc3\xa9,\xe2\x82\xac x",
         {QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xe2\x82\xac"), "x"}},
        {Bytes("a\0b", 3), {"a", "b"}},
        {Bytes("\"a\0b\"", 5), {QString::fromUtf8("a\0b", 3)}},
        {Bytes("\0\0", 2), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadCommaTextLines(c.text), c.lines)
            << "text <" << c.text.toStdString() << "> gave " << Show(ReadCommaTextLines(c.text));
}

TEST(CommaText, WriterThenReaderGivesBackTheSameLines)
{
    // The empty list and the list of one empty line must stay apart in the written text, since the
    // reader gives no item for an empty text but one empty item for a pair of quotes.
    const QStringList fixed[] = {
        {},
        {""},
        {"", ""},
        {"a", ""},
        {"", "a"},
        {" a ", "\t", " "},
        {"\"", "\"\"", "\"a\"", ","},
        {QString::fromUtf8("a\0b", 3), QString(QChar(0))},
        {"**PAGE BREAK**", "x,y\tz"},
        {QString(QChar(0xfeff)) + "a", QString(QChar(0xfeff))},
    };
    for (const QStringList& lines : fixed)
        EXPECT_EQ(ReadCommaTextLines(WriteCommaText(lines)), lines) << Show(lines);

    // Many generated lines built from the characters that matter to the reader.
    const QString alphabet =
        QString::fromUtf8("  ,,\"\"\t\r\naZ9\x01\x1f\x7f\xc3\xa9\xe2\x82\xac") + QChar(0) +
        QString::fromUtf8("\xf0\x9d\x84\x9e");
    std::mt19937 random(20261218);
    for (int round = 0; round < 2000; ++round) {
        QStringList lines;
        // Both ranges, here and for the length below, start at zero, so empty lists and empty
        // lines can come up too.
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i) {
            QString line;
            const int length = std::uniform_int_distribution<int>(0, 10)(random);
            for (int k = 0; k < length; ++k) {
                // Picks a UTF-16 unit, not a character. The last two units of the alphabet are the
                // halves of one character: picking the first half adds both, picking the second
                // adds nothing. A lone half has no UTF-8 form and could not survive the round
                // trip.
                const auto at =
                    std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random);
                if (alphabet.at(at).isHighSurrogate())
                    line += alphabet.mid(at, 2);
                else if (!alphabet.at(at).isLowSurrogate())
                    line += alphabet.at(at);
            }
            lines << line;
        }
        const QByteArray text = WriteCommaText(lines);
        ASSERT_EQ(ReadCommaTextLines(text), lines) << "round " << round << " " << Show(lines);
    }
}

namespace {

// The reading rule character by character, to check the fast reader on texts nobody wrote.
QList<QByteArray> ReadOneByOne(const QByteArray& text)
{
    // The cast matters where char is signed: the byte 0xc3 would be negative there and pass for a
    // blank, so non-ASCII characters would be torn apart.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    QList<QByteArray> items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && blank(text[i]))
        ++i;
    // Each pass adds one item, then takes the blanks and at most one comma behind it. A pass that
    // starts at a comma adds an empty item: in a,,b the second pass starts at the second comma,
    // reads no bytes, adds "" and takes that comma.
    while (i < n) {
        QByteArray item;
        if (text[i] == '"') {
            for (++i; i < n; ++i) {
                if (text[i] != '"') {
                    item += text[i];
                } else if (i + 1 < n && text[i + 1] == '"') {
                    item += '"';
                    ++i;
                } else {
                    // The break skips the loop's own step, so the closing quote is passed here.
                    // Whatever follows it directly starts the next item.
                    ++i;
                    break;
                }
            }
        } else {
            while (i < n && !blank(text[i]) && text[i] != ',')
                item += text[i++];
        }
        items << item;
        while (i < n && blank(text[i]))
            ++i;
        if (i < n && text[i] == ',') {
            // Looks for a comma as the very last byte before any blanks are skipped, which is why
            // "a," gives a trailing empty item and "a, " does not.
            if (i + 1 == n)
                items << QByteArray();
            for (++i; i < n && blank(text[i]);)
                ++i;
        }
    }
    return items;
}

} // namespace

TEST(CommaText, ReaderAgreesWithTheRuleOnRandomTexts)
{
    // An array of chars rather than a string literal, so sizeof counts just the listed bytes, the
    // null among them, and no terminator. Quotes and commas are listed twice to come up more
    // often. The last two bytes can land apart, so broken UTF-8 is read as well.
    static const char alphabet[] = {'"', '"', ',', ',', ' ', '\t', '\0', 'a', 'b', '\xc3', '\xa9'};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        const int length = std::uniform_int_distribution<int>(0, 16)(random);
        for (int k = 0; k < length; ++k)
            text += alphabet[std::uniform_int_distribution<size_t>(0, sizeof alphabet - 1)(random)];
        const TReportText report = ReadCommaText(text);
        const QList<QByteArray> want = ReadOneByOne(text);
        // The counts must match before the loop below, or want[i] could run past its end.
        ASSERT_EQ(report.LineCount(), want.size()) << text.toHex().toStdString();
        for (int i = 0; i < report.LineCount(); ++i)
            ASSERT_EQ(report.LineUtf8(i), want[i]) << text.toHex().toStdString() << " line " << i;
    }
}

TEST(CommaText, TheLongestLineIsKnownWhereverItIs)
{
    // The longest line first, in the middle, last, among empty lines; read from comma text and
    // built a line at a time; and a copy that is changed keeps its own.
    const std::vector<std::pair<QByteArray, qsizetype>> cases = {
        {"\"abcdef\",\"a\",\"ab\"", 6}, {"\"a\",\"abcdef\",\"ab\"", 6},
        {"\"a\",\"ab\",\"abcdef\"", 6}, {"\"\",\"\",\"\"", 0},
        {"x,", 1},                         {"\"\",abc,\"\"", 3},
        {"one", 3},                        {"", 0}};
    for (const auto& [text, widest] : cases) {
        const TReportText read = ReadCommaText(text);
        EXPECT_EQ(read.MaxLineBytes(), widest) << text.toStdString();
        TReportText built;
        for (int i = 0; i < read.LineCount(); ++i)
            built.AppendLine(read.LineUtf8(i));
        EXPECT_EQ(built.MaxLineBytes(), widest) << text.toStdString();
        TReportText longer = built;
        longer.AppendLine("0123456789");
        EXPECT_EQ(longer.MaxLineBytes(), 10);
        EXPECT_EQ(built.MaxLineBytes(), widest);
    }
    // A report big enough that its index is reserved for the most lines its text could hold
    // and cut back: the lines and their index are those of the text.
    QByteArray big;
    for (int i = 0; i < 300000; ++i)
        big += i % 1000 == 999 ? "\"" + QByteArray(40, 'w') + "\"," : QByteArray("\"ab\",");
    big += "last";
    const TReportText report = ReadCommaText(big);
    ASSERT_EQ(report.LineCount(), 300001);
    EXPECT_EQ(report.MaxLineBytes(), 40);
    EXPECT_EQ(report.LineUtf8(999), QByteArray(40, 'w'));
    EXPECT_EQ(report.LineUtf8(300000), "last");
    EXPECT_EQ(report.LineAt(report.ByteSize() - 1), 300000);
}

TEST(CommaText, ReportTextKeepsLinesAsUtf8)
{
    const TReportText report = ReadCommaText(QByteArray("\"\xc3\xa9t\xc3\xa9\",\"\",\"a b c\""));
    ASSERT_EQ(report.LineCount(), 3);
    EXPECT_EQ(report.LineUtf8(0), QByteArrayView("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(report.Line(0), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    EXPECT_TRUE(report.LineUtf8(1).isEmpty());
    // An index past the last line or below zero gives an empty view.
    EXPECT_TRUE(report.LineUtf8(3).isEmpty());
    EXPECT_TRUE(report.LineUtf8(-1).isEmpty());
    // Counted in bytes: the first line has three characters but takes 2 + 1 + 2 = 5 bytes, as many
    // as "a b c".
    EXPECT_EQ(report.MaxLineBytes(), 5);
    // A line end follows each line, the last one too, so the empty second line shows as two line
    // ends in a row.
    EXPECT_EQ(report.Text(), QString::fromUtf8("\xc3\xa9t\xc3\xa9\r\n\r\na b c\r\n"));
    EXPECT_EQ(report.Utf8Text(), QByteArray("\xc3\xa9t\xc3\xa9\r\n\r\na b c\r\n"));
    EXPECT_EQ(report.Text(u"\n"), QString::fromUtf8("\xc3\xa9t\xc3\xa9\n\na b c\n"));
    EXPECT_EQ(TReportText().Text(), QString());
    EXPECT_TRUE(ReadCommaText("").IsEmpty());

    // Text is its lines joined: a byte order mark stays, and a broken sequence at the end of
    // one line does not swallow the start of the next.
    TReportText odd;
    odd.AppendLine("\xef\xbb\xbfx");
    odd.AppendLine("a\xc3");
    odd.AppendLine("\xa9z");
    // join puts line ends only between lines, hence the extra one for the end that Text adds after
    // the last line.
    EXPECT_EQ(odd.Text(), odd.Lines().join("\r\n") + "\r\n");
    EXPECT_EQ(odd.Line(0), QString(QChar(0xfeff)) + "x");
}

TEST(CommaText, BigReportsKeepTheirLinesAndCopiesStayApartWithOrWithoutHugePages)
{
    QByteArray text;
    QStringList lines;
    for (int i = 0; i < 120000; ++i) {
        lines << QStringLiteral("line %1 \"q\" caf\u00e9").arg(i) + QString(i % 61, u'x');
        AppendCommaItem(text, lines.back().toUtf8(), i == 0);
    }
    for (const bool huge : {true, false}) {
        // Refused huge pages are the fallback: the same buffers with plain pages.
        ::prctl(PR_SET_THP_DISABLE, huge ? 0 : 1, 0, 0, 0);
        const TReportText report = ReadCommaText(text);
        ASSERT_EQ(report.LineCount(), lines.size());
        EXPECT_TRUE(report.Lines() == lines);
        EXPECT_EQ(report.LineAt(report.LineStart(99999) + 1), 99999);

        // Built line by line: the buffer and the index grow into mappings as they go.
        TReportText built;
        for (const QString& line : lines)
            built.AppendLine(line.toUtf8());
        TReportText copy = built;
        copy.AppendLine("one more");
        copy.BeginLine();
        copy.Append("and ");
        copy.Append('x');
        EXPECT_EQ(built.LineCount(), lines.size()) << "the copy was changed, not the report";
        EXPECT_TRUE(built.Lines() == lines);
        ASSERT_EQ(copy.LineCount(), lines.size() + 2);
        EXPECT_EQ(copy.Line(copy.LineCount() - 1), "and x");
        EXPECT_EQ(copy.Line(copy.LineCount() - 2), "one more");
        EXPECT_EQ(copy.Buffer().size(), built.Buffer().size() + 13);
    }
    ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}
