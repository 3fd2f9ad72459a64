// Prints median times of the format layer's hot paths on a large generated
// format description: ConfFormat::create against the bare DOM parse of the
// same text, and encode/decode of its image.
#include "confformat.h"
#include "benchutil.h"
#include "cmdline.h"
#include "genformat.h"
#include "xmlfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// decode prints a line per call; keep it out of the figures.
class QuietStdout
{
public:
    // Sends file descriptor 1 to /dev/null for the object's lifetime and keeps a duplicate of the
    // original, so the destructor can put it back.
    QuietStdout()
    {
        // Flushing first sends text already buffered by stdio to the real output instead of
        // letting it drain into /dev/null.
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        // Flushing before restoring makes text buffered while quiet go to /dev/null, not to the
        // terminal.
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    // Duplicate of the original descriptor 1, closed by the destructor once it has been restored.
    int m_saved;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints median times of parsing a large generated format description and of encoding"
        " and decoding its image."));
    cmdline::parse(parser);

    const QByteArray text = genformat::generateFormatDocument();
    QDomDocument doc;
    if (!parseXml(text, doc, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "generated document does not parse\n");
        return 1;
    }
    // The Format element is the first such child of the root; ConfFormat::create reads only that
    // element.
    const QDomElement formatElement = doc.documentElement().firstChildElement(QStringLiteral("Format"));
    std::unique_ptr<ConfFormat> format = ConfFormat::create(QStringLiteral("bench"), formatElement);
    if (!format) {
        std::fprintf(stderr, "generated format rejected\n");
        return 1;
    }

    // Some non-zero values of every type.
    int k = 0;
    // k counts the variables from 1, so the third Integer gets 21 and a third Float gets 1.0;
    // types not listed keep their values.
    for (ConfVar *v : std::as_const(format->vars)) {
        ++k;
        switch (v->type) {
        case ConfVar::Integer: case ConfVar::Hhmm: case ConfVar::Ip: v->value = k * 7; break;
        case ConfVar::Float: v->fvalue = float(k) / 3.0f; break;
        // Cut to at most size - 1 characters: with size 5, "Text 3" becomes "Text".
        case ConfVar::String: v->text = QStringLiteral("Text %1").arg(k).left(v->size - 1); break;
        // Half the declared size is filled with k truncated to a char, and dataLength is set to
        // match the data.
        case ConfVar::File: v->data = QByteArray(v->size / 2, char(k)); v->dataLength = int(v->data.size()); break;
        default: break;
        }
    }

    std::printf("document: %lld bytes, %lld variables, data size %d bytes, image %d bytes\n",
                qlonglong(text.size()), qlonglong(format->vars.size()), format->size, format->imageSize());

    // An odd count gives a true middle: of 31 samples the median is index 15.
    const int runs = 31;
    // The bare parse, without namespace processing, is the baseline for the create / parse ratio.
    const double parse = median(runs, [&] {
        QDomDocument d;
        d.setContent(text, false);
    });
    const double preCheck = median(runs, [&] { xmlPreCheck(text, nullptr, nullptr, nullptr); });
    // The result is dropped, so each run also pays for destroying the format.
    const double create = median(runs, [&] {
        auto f = ConfFormat::create(QStringLiteral("bench"), formatElement);
    });

    std::vector<unsigned char> buffer(16384);
    // The encode and decode runs are short, so they get 1001 samples.
    const double encode = median(1001, [&] { format->encode(buffer.data(), int(buffer.size())); });
    double decode = 0;
    double both = 0;
    {
        // The quiet scope ends before the results are printed, so those lines reach the terminal.
        QuietStdout quiet;
        decode = median(1001, [&] { format->decode(buffer.data(), int(buffer.size())); });
        both = median(1001, [&] {
            format->encode(buffer.data(), int(buffer.size()));
            format->decode(buffer.data(), int(buffer.size()));
        });
    }
    const double toXml = median(runs, [&] { format->toXml(); });
    // Generated once, outside the timing, so each fromXml run only reads the values back.
    const QDomDocument values = format->toXml();
    const double fromXml = median(runs, [&] { format->fromXml(values, true); });

    std::printf("bare DOM parse:        %9.1f us\n", parse);
    std::printf("xmlPreCheck:           %9.1f us\n", preCheck);
    std::printf("ConfFormat::create:    %9.1f us\n", create);
    std::printf("create / parse:        %9.2f  (target <= 1.5)\n", create / parse);
    std::printf("encode:                %9.1f us\n", encode);
    std::printf("decode:                %9.1f us\n", decode);
    std::printf("encode + decode:       %9.1f us  (target <= 1000)\n", both);
    std::printf("toXml:                 %9.1f us\n", toXml);
    std::printf("fromXml:               %9.1f us\n", fromXml);
    return 0;
}
