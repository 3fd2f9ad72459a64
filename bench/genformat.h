/*
 * Builds the whole benchmark document as one QByteArray in a single pass: the fixed top-level
 * variables and `blocks` channel structures go into "Format", then the "Tree" gets a "General"
 * group and one group per channel. The channel index k modulo 3 picks how each channel's tree is
 * written: 0 takes the main items from the "chan" macro, 1 writes them out but takes the levels
 * from the "lvl" macro, and 2 writes everything out. The written-out items repeat what the macros
 * would produce, so both paths describe the same variables.
 */
#ifndef KORVANA_BENCH_GENFORMAT_H
#define KORVANA_BENCH_GENFORMAT_H

// Generates a large format description for the benchmarks: a "Format" with
// every variable type (arrays, structures, pads included) and a data area of
// about 15 KB (it still fits a device), and a "Tree" that shows nearly
// every variable, half of the items with "enabled"/"visible" expressions,
// a third of the channels built from "Def" macros through "template".

#include <QByteArray>

namespace genformat {

// blocks: number of channel structures; 97 gives about 4,470 variables
// (15,442 data bytes) and about 4,000 tree items.
inline QByteArray generateFormatDocument(const QByteArray &id = "bench", int blocks = 97)
{
    QByteArray x;
    // About 6000 bytes per channel plus 4096 for the fixed parts, so the appends below seldom
    // reallocate.
    x.reserve(blocks * 6000 + 4096);
    auto num = [](int n) { return QByteArray::number(n); };

    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The id is inserted as is, so it must not hold a double quote or markup.
    x += "<ConfXML id=\"" + id + "\">\n";

    // ---- Format ----
    x += "<Format encoding=\"CP1251\">\n";
    // Fixed top-level variables, declared once before the channel structures.
    x += "  <string name=\"devname\" size=\"255\"/>\n";
    x += "  <string name=\"location\" size=\"255\"/>\n";
    x += "  <string name=\"contact\" size=\"255\"/>\n";
    x += "  <string name=\"notes\" size=\"255\"/>\n";
    x += "  <pad size=\"4\"/>\n";
    x += "  <file name=\"logo\" size=\"1024\"/>\n";
    x += "  <dword name=\"serial\" min=\"0\" max=\"99999999\"/>\n";
    x += "  <ip name=\"gateway\"/>\n";
    for (int k = 0; k < blocks; ++k) {
        const QByteArray n = num(k);
        // Each channel structure is named ch0, ch1, …; the tree refers to its members as
        // chK.member.
        x += "  <struct name=\"ch" + n + "\">\n";
        x += "    <bool name=\"en\" true=\"enabled\" false=\"disabled\"/>\n";
        x += "    <byte name=\"mode\" select=\"off|input|output|pulse|counter\"/>\n";
        x += "    <word name=\"delay\" suffix=\"ms\" min=\"0\" max=\"60000\"/>\n";
        x += "    <dword name=\"count\"/>\n";
        x += "    <hhmm name=\"start\"/>\n";
        x += "    <ip name=\"addr\"/>\n";
        x += "    <float name=\"gain\" format=\"3\" min=\"-100\" max=\"100\" suffix=\"dB\"/>\n";
        x += "    <string name=\"label\" size=\"12\"/>\n";
        x += "    <pad size=\"2\"/>\n";
        // The bracket in the name declares an array of 10 bytes; the tree addresses its elements
        // as lvl[0] through lvl[9].
        x += "    <byte name=\"lvl[10]\" min=\"0\" max=\"100\" suffix=\"%\"/>\n";
        x += "    <word name=\"thr[10]\"/>\n";
        x += "    <struct name=\"ev[4]\">\n";
        x += "      <bool name=\"on\"/>\n";
        x += "      <hhmm name=\"at\"/>\n";
        x += "      <byte name=\"act\" select=\"none|open|close\"/>\n";
        x += "    </struct>\n";
        x += "    <file name=\"cal\" size=\"60\"/>\n";
        x += "  </struct>\n";
    }
    x += "</Format>\n";

    // ---- Tree ----
    x += "<Tree name=\"Device\" expand=\"yes\">\n";
    x += "  <Desc>Settings of the <b>whole</b> device.</Desc>\n";
    // Uses fill %n% and %i% from their own n and i attributes, as the "lvl" uses in the Levels
    // group do.
    x += "  <Def template=\"lvl\" var=\"ch%n%.lvl[%i%]\" name=\"Level %i%\" enabled=\"ch%n%.mode = 1 and ch%n%.en\">"
         "Input level %i% of channel %n%.</Def>\n";
    // A multi-item macro used as a Group with only n, for channels where k % 3 is 0.
    x += "  <Def template=\"chan\" name=\"Channel %n%\" visible=\"ch%n%.en or ch%n%.mode != 0\">\n"
         "    <Desc>Channel %n% settings.</Desc>\n"
         "    <Var var=\"ch%n%.en\" name=\"Enabled\"/>\n"
         "    <Var var=\"ch%n%.mode\" name=\"Mode\" enabled=\"ch%n%.en\"/>\n"
         "    <Var var=\"ch%n%.delay\" name=\"Delay\" enabled=\"ch%n%.mode >= 2\"/>\n"
         "    <Var var=\"ch%n%.count\" name=\"Count\" visible=\"ch%n%.mode = 4\"/>\n"
         "    <Var var=\"ch%n%.start\" name=\"Start\"/>\n"
         "    <Var var=\"ch%n%.addr\" name=\"Address\" enabled=\"not ch%n%.mode = 0\"/>\n"
         "    <Var var=\"ch%n%.gain\" name=\"Gain\"/>\n"
         "    <Var var=\"ch%n%.label\" name=\"Label\"/>\n"
         "    <Var var=\"ch%n%.cal\" name=\"Calibration\" visible=\"ch%n%.en\"/>\n"
         "  </Def>\n";
    x += "  <Group name=\"General\" expand=\"true\">\n";
    x += "    <Var var=\"devname\" name=\"Device name\">Name shown on the <i>display</i>.</Var>\n";
    x += "    <Var var=\"location\"/>\n";
    x += "    <Var var=\"contact\" name=\"Contact\"/>\n";
    x += "    <Var var=\"notes\" name=\"Notes\"/>\n";
    x += "    <Var var=\"logo\" name=\"Logo\"/>\n";
    // A constant expression: the item stays disabled whatever the data says.
    x += "    <Var var=\"serial\" name=\"Serial number\" enabled=\"0\"/>\n";
    x += "    <Var var=\"gateway\" name=\"Gateway\" visible=\"serial > 0\"/>\n";
    x += "  </Group>\n";

    for (int k = 0; k < blocks; ++k) {
        const QByteArray n = num(k);
        const QByteArray p = "ch" + n + ".";
        x += "  <Group name=\"Channel " + n + "\">\n";
        // For example k = 3 takes its main items from "chan" and writes its levels out, k = 4
        // writes its main items out and takes its levels from "lvl", and k = 5 writes both out.
        if (k % 3 == 0) {
            // The channel's main items from the macro.
            x += "    <Group template=\"chan\" n=\"" + n + "\"/>\n";
        } else {
            x += "    <Desc>Channel " + n + " settings.</Desc>\n";
            x += "    <Var var=\"" + p + "en\" name=\"Enabled\"/>\n";
            x += "    <Var var=\"" + p + "mode\" name=\"Mode\" enabled=\"" + p + "en\"/>\n";
            x += "    <Var var=\"" + p + "delay\" name=\"Delay\" enabled=\"" + p + "mode >= 2\"/>\n";
            // Unlike the "chan" macro, the written-out Count item carries description text.
            x += "    <Var var=\"" + p + "count\" name=\"Count\" visible=\"" + p + "mode = 4\">Pulses counted.</Var>\n";
            x += "    <Var var=\"" + p + "start\" name=\"Start\"/>\n";
            x += "    <Var var=\"" + p + "addr\" name=\"Address\" enabled=\"not " + p + "mode = 0\"/>\n";
            x += "    <Var var=\"" + p + "gain\" name=\"Gain\"/>\n";
            x += "    <Var var=\"" + p + "label\" name=\"Label\"/>\n";
            x += "    <Var var=\"" + p + "cal\" name=\"Calibration\" visible=\"" + p + "en\"/>\n";
        }
        x += "    <Group name=\"Levels\">\n";
        for (int i = 0; i < 10; ++i) {
            const QByteArray in = num(i);
            if (k % 3 == 1)
                x += "      <Var template=\"lvl\" n=\"" + n + "\" i=\"" + in + "\"/>\n";
            else
                x += "      <Var var=\"" + p + "lvl[" + in + "]\" name=\"Level " + in + "\" enabled=\"" + p
                     + "mode = 1 and " + p + "en\">Input level <b>" + in + "</b>.</Var>\n";
        }
        x += "    </Group>\n";
        // The condition sits on the group, not on each threshold inside it.
        x += "    <Group name=\"Thresholds\" enabled=\"" + p + "mode > 1\">\n";
        for (int i = 0; i < 10; ++i) {
            const QByteArray in = num(i);
            x += "      <Var var=\"" + p + "thr[" + in + "]\" name=\"Threshold " + in + "\"";
            // Odd thresholds depend on the even one before them; the < is escaped as &lt; because
            // it sits inside an attribute. For channel 5, i = 3 gives "ch5.thr[2] > 0 or
            // -ch5.delay &lt; -100".
            if (i % 2)
                x += " visible=\"" + p + "thr[" + num(i - 1) + "] > 0 or -" + p + "delay &lt; -100\"";
            x += "/>\n";
        }
        x += "    </Group>\n";
        x += "    <Group name=\"Events\">\n";
        for (int e = 0; e < 4; ++e) {
            const QByteArray ev = p + "ev[" + num(e) + "].";
            x += "      <Var var=\"" + ev + "on\" name=\"Event " + num(e) + "\"/>\n";
            x += "      <Var var=\"" + ev + "at\" name=\"Time\"/>\n";
            // The expression mixes the symbol >= with the word operator le, and groups the two
            // time tests in parentheses.
            x += "      <Var var=\"" + ev + "act\" name=\"Action\" enabled=\"" + ev + "on and (" + ev
                 + "at >= 360 and " + ev + "at le 1200)\"/>\n";
        }
        x += "    </Group>\n";
        x += "  </Group>\n";
    }
    x += "</Tree>\n";
    x += "</ConfXML>\n";
    return x;
}

} // namespace genformat

#endif
