#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Seeds are named seed-*; inputs that once made a target fail are kept beside
them as regress-* and are never touched by this script. Format documents
found in examples/confxml/ are added to the document loader's seeds.

    python3 fuzz/make_seeds.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def clear_seeds(target):
    folder = os.path.join(CORPUS, target)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if name.startswith("seed-"):
                os.remove(os.path.join(folder, name))


def crc16(data, crc=0xFFFF):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


# ---------------------------------------------------------------------------
# Format documents (fuzz_document)

FORMAT_ALL = """<Format encoding="CP1251">
  <bool name="on"/>
  <bool name="flag" true="Yes" false="No"/>
  <byte name="mode" select="off|on|auto"/>
  <byte name="level" min="-5" max="100" suffix="%"/>
  <word name="w[3]" suffix="ms"/>
  <dword name="d" min="-100000" max="100000"/>
  <hhmm name="t"/>
  <ip name="addr"/>
  <float name="f" format="2" min="-10" max="10" suffix="V"/>
  <pad size="3"/>
  <string name="s" size="8"/>
  <struct name="relay[2]">
    <byte name="mode" select="a||b"/>
    <bool name="enabled"/>
    <pad/>
    <string name="label" size="5"/>
    <struct name="timer"><hhmm name="on"/><hhmm name="off"/></struct>
  </struct>
  <struct name="empty"/>
  <file name="blob" size="40"/>
  <file name="tiny" size="1"/>
</Format>"""

TREE_ALL = """<Tree name="Device" expand="yes">
  <Desc>Settings of the <b>whole</b> device.</Desc>
  <Def template="relay" var="relay[%n%].mode" name="Relay %n% mode" visible="relay[%n%].enabled">Mode of relay <b>%n%</b></Def>
  <Def template="timer" name="Timer %n%" enabled="relay[%n%].mode != 0"><Var var="relay[%n%].timer.on" name="On"/><Var var="relay[%n%].timer.off" name="Off"/></Def>
  <Group name="General" expand="true">
    <Var var="on" name="Enabled">Switches the device on.</Var>
    <Var var="flag" enabled="on"/>
    <Var var="mode" visible="on and flag"/>
    <Var var="level" enabled="mode = 2 | mode = 1"/>
    <Var var="d" visible="-d > -4 &amp; d &lt;= 100000"/>
  </Group>
  <Group name="Lines" enabled="not (mode = 0)">
    <Var var="w[0]"/><Var var="w[1]" visible="w[0] ge 10"/><Var var="w[2]" visible="w[1] noteq 0"/>
    <Var var="t" name="Time"/><Var var="addr" name="Address"/><Var var="f" enabled="f gt 1"/>
  </Group>
  <Group name="Relays">
    <Var var="relay[0].enabled"/><Var template="relay" n="0"/><Group template="timer" n="0"/>
    <Var var="relay[1].enabled"/><Var template="relay" n="1" extra="x">own text</Var><Group template="timer" n="1"/>
  </Group>
  <Other var="ignored"/>
  <Var var="s" visible="s"/><Var var="blob" enabled="blob &gt; 3"/><Var var="tiny"/>
  <Var var="relay[1].label" name="Label" enabled="relay[1].mode le 1 or relay[0].label = 0"/>
</Tree>"""


def document(body, id_="dev1", root="ConfXML", decl=True):
    head = '<?xml version="1.0" encoding="UTF-8"?>\n' if decl else ""
    ida = ' id="%s"' % id_ if id_ is not None else ""
    return "%s<%s%s>\n%s\n</%s>\n" % (head, root, ida, body, root)


def document_seeds():
    t = "fuzz_document"
    clear_seeds(t)
    write(t, "all-types.xml", document(FORMAT_ALL + "\n" + TREE_ALL))
    write(t, "minimal.xml", document('<Format><byte name="a"/></Format><Tree><Var var="a"/></Tree>', id_="m"))
    write(t, "noname.xml", document('<Format><byte name="a"/></Format><Tree/>', id_=None, root="Doc"))
    write(t, "extra-elements.xml", document(
        '<Info/><Format><word name="a"/><!-- c --></Format>text<Note/><Tree name="T"><Var var="a"/></Tree><After/>'))
    write(t, "tree-first.xml", document('<Tree/><Format><byte name="a"/></Format>'))
    write(t, "two-formats.xml", document('<Format><byte name="a"/></Format><Format/><Tree/>'))
    write(t, "two-trees.xml", document('<Format><byte name="a"/></Format><Tree/><Tree/>'))
    write(t, "no-tree.xml", document('<Format><byte name="a"/></Format>'))
    write(t, "format-errors.xml", document(
        '<Format><byte name="x[3"/><byte name="y[0]"/><string name="s"/><int name="i"/></Format><Tree/>'))
    write(t, "arrays.xml", document(
        '<Format><byte name="x[100]"/><struct name="s[2]"><byte name="a"/><word name="b"/></struct>'
        '<pad size="5"/><pad/><string name="big" size="300"/><file name="f" size="20000"/></Format>'
        '<Tree><Var var="x[99]"/><Var var="s[1].b" enabled="s[1].a"/><Var var="big"/><Var var="f"/></Tree>'))
    write(t, "macro-nesting.xml", document(
        '<Format><byte name="a"/><byte name="b"/></Format><Tree>'
        '<Def template="m0" var="a"/><Def template="m1"><Var template="m0"/></Def>'
        '<Def template="m2" name="G %p%"><Group template="m1"/><Var var="%v%"/></Def>'
        '<Group template="m2" p="x" v="b"/><Group><Def template="m0" var="b"/></Group><Var template="m0"/></Tree>'))
    write(t, "macro-errors.xml", document(
        '<Format><byte name="a"/></Format><Tree><Def template="r" var="%n%"/><Var template="r" n="&lt;"/>'
        '<Var template="missing"/><Var template="r"/></Tree>'))
    write(t, "macro-recursion.xml", document(
        '<Format><byte name="a"/></Format><Tree><Def template="p"><Group template="q"/></Def>'
        '<Def template="q"><Group template="p"/></Def><Group template="p"/></Tree>'))
    write(t, "expressions.xml", document(
        '<Format><byte name="a"/><byte name="b"/><float name="h"/></Format><Tree enabled="a - 1" visible="()">'
        '<Group expand="True" enabled="a>=1&amp;b&lt;5|h"><Var var="a" visible="1 &lt; 2 &lt; 3"/>'
        '<Var var="b" enabled="!!!!a" visible="((((b))))"/></Group></Tree>'))
    write(t, "utf16-latin1.xml", (
        '<?xml version="1.0" encoding="ISO-8859-1"?>\n<D id="l1"><Format><string name="n\xe4me" size="9"/>'
        '</Format><Tree name="\xc4"><Var var="n\xe4me"/></Tree></D>').encode("latin-1"))
    write(t, "doctype.xml", '<!DOCTYPE D [<!ELEMENT D ANY>]>\n' + document(
        '<Format><byte name="a"/></Format><Tree/>', decl=False, root="D"))
    write(t, "entity.xml", '<!DOCTYPE D [<!ENTITY x "xxxxxxxx">]>\n<D id="e"><Format/><Tree>&x;</Tree></D>')
    write(t, "not-xml.xml", "<Format><byte name='a'></Format")
    # A realistic device description, a few channels of the layout the
    # benchmarks use.
    chans = []
    tree = []
    for k in range(3):
        chans.append(
            '<struct name="ch%d"><bool name="en" true="enabled" false="disabled"/>'
            '<byte name="mode" select="off|input|output|pulse|counter"/>'
            '<word name="delay" suffix="ms" min="0" max="60000"/><dword name="count"/><hhmm name="start"/>'
            '<ip name="addr"/><float name="gain" format="3" min="-100" max="100" suffix="dB"/>'
            '<string name="label" size="12"/><pad size="2"/><byte name="lvl[4]" min="0" max="100" suffix="%%"/>'
            '<struct name="ev[2]"><bool name="on"/><hhmm name="at"/><byte name="act" select="none|open|close"/>'
            '</struct><file name="cal" size="60"/></struct>' % k)
        tree.append(
            '<Group name="Channel %d" expand="%s" visible="ch%d.en"><Var var="ch%d.en"/><Var template="mode" c="%d"/>'
            '<Var var="ch%d.delay" enabled="ch%d.mode = 3 or ch%d.mode = 4"/><Var var="ch%d.gain"/>'
            '<Group template="ev" c="%d" e="0"/><Group template="ev" c="%d" e="1"/></Group>'
            % (k, "yes" if k == 0 else "no", k, k, k, k, k, k, k, k, k))
    write(t, "channels.xml", document(
        '<Format encoding="CP1251"><string name="devname" size="32"/><ip name="gateway"/>' + "".join(chans)
        + '</Format><Tree name="Device" expand="yes"><Def template="mode" var="ch%c%.mode" name="Mode"/>'
        '<Def template="ev" name="Event %e%" enabled="ch%c%.ev[%e%].on"><Var var="ch%c%.ev[%e%].at"/>'
        '<Var var="ch%c%.ev[%e%].act"/></Def><Var var="devname"/><Var var="gateway"/>' + "".join(tree)
        + '</Tree>', id_="chan3"))

    examples = os.path.join(ROOT, "examples", "confxml")
    if os.path.isdir(examples):
        for name in sorted(os.listdir(examples)):
            path = os.path.join(examples, name)
            if name.endswith(".xml") and os.path.isfile(path) and os.path.getsize(path) <= 64 * 1024:
                with open(path, "rb") as f:
                    write(t, "example-" + name, f.read())


# ---------------------------------------------------------------------------
# Expressions (fuzz_logicexpr)

EXPRESSIONS = [
    "mode", "!mode", "not mode", "NOT mode", "!!mode", "not level = 0", "level != 3", "level ne 3",
    "level noteq 4", "d == 3", "d <> 3", "level>=1&mode<5|on", "level ge 1 and mode lt 5 or on",
    "level gt 2 AND mode le 4", "on || flag", "on && flag", "level - 1", "level = -1", "-level > -4",
    "1 < 2 < 3", "on = flag = mode", "(1 < 2) < 3", "relay[0].mode = 1", "relay[1].enabled",
    "relay[0].timer.on >= 600", "x_y.z = 7", "_x", "[a]", "MODE", "nosuchvar = 0", "Or = 1",
    "level\t= 3", "level =\n3", "12ab", "99999999999 = 0", "2147483647 > 0", "-2147483648 < d",
    "g", "f = -2", "s = 3", "blob > 2", "addr < 0", "t ge 600", "()", "(mode", "mode)", "mode &",
    "   ", "a # b", "w[0] = 65535 & w[1] = 1", "!(on | flag) = 0", "- - -d", "--d", "!-!-on",
    "\u00e4\u00df = 0", "\u0661\u0662 = 12", "mode=1|mode=2|mode=3|mode=4|mode=5|mode=6|mode=7|mode=8",
    "!" * 63 + "mode", "(" * 40 + "on" + ")" * 40, "on|" * 31 + "flag",
]


def logicexpr_seeds():
    t = "fuzz_logicexpr"
    clear_seeds(t)
    for i, e in enumerate(EXPRESSIONS):
        write(t, "%02d" % i, e)


# ---------------------------------------------------------------------------
# Configuration documents (fuzz_confxml)

VARS = ["on", "flag", "mode", "level", "w[0]", "w[1]", "w[2]", "d", "t", "addr", "f", "g", "s", "one",
        "long", "relay[0].mode", "relay[0].enabled", "relay[0].label", "relay[0].timer.on",
        "relay[0].timer.off", "relay[1].mode", "relay[1].enabled", "relay[1].label", "relay[1].timer.on",
        "relay[1].timer.off", "blob", "tiny", "two"]

VALUES = {
    "on": "1", "flag": "0", "mode": "2", "level": "200", "w[0]": "65535", "w[1]": "-1", "w[2]": "abc",
    "d": "-2147483648", "t": "600", "addr": "-939524086", "f": "1.23457e+06", "g": "1e-05", "s": "Hello, world",
    "one": "x", "long": "L" * 300, "relay[0].mode": "1", "relay[0].enabled": "1", "relay[0].label": "\u00c4\u00e9",
    "relay[0].timer.on": "1439", "relay[0].timer.off": "0", "relay[1].mode": "5", "relay[1].enabled": "",
    "relay[1].label": "&lt;a&gt;", "relay[1].timer.on": "99999999999", "relay[1].timer.off": "+7",
    "blob": "AAECAwQFBgcICQ==", "tiny": "QUJD", "two": "",
}


def config(vars_, id_="FUZZ", doctype=True):
    out = "<!DOCTYPE Configuration>\n" if doctype else ""
    out += '<Configuration id="%s">\n' % id_
    for name, value in vars_:
        out += '<Var name="%s" value="%s"/>\n' % (name, value)
    return out + "</Configuration>\n"


def confxml_seeds():
    t = "fuzz_confxml"
    clear_seeds(t)
    write(t, "all", config([(n, VALUES[n]) for n in VARS]))
    write(t, "zeros", config([(n, "0") for n in VARS], doctype=False))
    write(t, "other-id", config([("mode", "1"), ("s", "abc")], id_="OTHER"))
    write(t, "no-id", "<Configuration><Var name='mode' value='1'/></Configuration>")
    write(t, "other-root", '<Config id="FUZZ"><Var name="mode" value="1"/></Config>')
    write(t, "unknown-and-missing", config([("nosuch", "1"), ("relay[2].mode", "1")])
          .replace('<Var name="s"', '<Var name="s"') + "")
    write(t, "no-value", '<Configuration id="FUZZ"><Var name="s"/><Var name="blob"/><Var name="f"/>'
          '<Var value="3"/><Other name="mode" value="2"/>text<!-- c --></Configuration>')
    write(t, "twice", config([("mode", "1"), ("mode", "2"), ("blob", "////"), ("blob", "not base64!")]))
    write(t, "floats", config([("f", v) for v in ["0.1", "100000", "-0", "nan", "inf", "-inf", "1e39", "3,5",
                                                  "0x10", " 2", "1e-45"]]))
    write(t, "big-blob", config([("blob", "QUJD" * 40), ("tiny", "AA==")]))
    write(t, "surrogates", config([("s", "\U0001F600\U0001F600\U0001F600\U0001F600"),
                                   ("relay[0].label", "ab\U0001F600cd")]))
    write(t, "attribute-escapes", config([("s", "a&#9;b&#10;c&#13;"), ("long", "&amp;&quot;&apos;")]))


# ---------------------------------------------------------------------------
# Images (fuzz_decode): a mode byte, then the image; bit 7 of the mode makes
# the harness set the length field and the CRC.

ALL_TYPES_SIZE = 364  # data size of the harness's fixed format


def image(data):
    data = bytes(data[:ALL_TYPES_SIZE]).ljust(ALL_TYPES_SIZE, b"\0")
    head = struct.pack("<H", ALL_TYPES_SIZE) + data
    return head + struct.pack("<H", crc16(head))


def decode_seeds():
    t = "fuzz_decode"
    clear_seeds(t)
    S = ALL_TYPES_SIZE
    patterns = {
        "zeros": bytes(S),
        "ones": b"\xff" * S,
        "counting": bytes(i & 0xFF for i in range(S)),
        "text": (b"Hello, device! \xc0\xe1\xe2 " * 40)[:S],
        "utf8": ("\u00e4\u00f6\u00fc \u65e5\u672c \U0001F600 ".encode("utf-8") * 30)[:S],
        "sjis": (b"\x82\xa0\x82\xa2\x93\xfa\x96\x7b " * 50)[:S],
        "lengths": (b"\x07\x00" + b"\x26\x00" + b"\x27\x00" + b"\x01\x00") * (S // 8),
    }
    for name, data in patterns.items():
        for codec in range(4):
            write(t, "%s-%d" % (name, codec), bytes([codec]) + image(data))
    write(t, "fixed-short", bytes([0x80]) + b"\x01\x02")
    write(t, "fixed-counting", bytes([0x81]) + bytes((i * 7) & 0xFF for i in range(S + 4)))
    good = image(patterns["counting"])
    write(t, "too-small", bytes([0]) + good[:-1])
    write(t, "bad-size", bytes([0]) + struct.pack("<H", S + 1) + good[2:])
    flipped = bytearray(good)
    flipped[10] ^= 1
    write(t, "bad-crc", bytes([0]) + bytes(flipped))
    write(t, "longer", bytes([1]) + good + b"trailing")


# ---------------------------------------------------------------------------
# Serial line scripts (fuzz_serial): operation, parameter, then the device's
# bytes with FE escapes (FE 00 = FE, FE FF = cancel, FE k = k * 25 ms silence).

SOH, STX, ETX, EOT, ACK, NAK, CAN = 1, 2, 3, 4, 6, 0x15, 0x18


def esc(data):
    return bytes(data).replace(b"\xfe", b"\xfe\x00")


def silence(k=1):
    return bytes([0xFE, k])


CANCEL = b"\xfe\xff"


def text(t):
    return bytes([STX]) + t.encode("latin-1") + bytes([ETX])


IDENT = "FZ-HW\nFZ-SW\n1.0.3\n20417"


def block(number, data, corrupt=False):
    data = bytes(data).ljust(128, b"\xff")
    frame = bytes([SOH, number & 0xFF, 255 - (number & 0xFF)]) + data + bytes([(sum(data) + corrupt) & 0xFF])
    return esc(frame)


def serial_seeds():
    t = "fuzz_serial"
    clear_seeds(t)

    def seed(name, op, param, script):
        write(t, name, bytes([op, param]) + script)

    ident = silence() + esc(text(IDENT))
    seed("text-plain", 0, 0, ident)
    seed("text-noise", 0, 0, silence() + b"\x00garbage\x03" + esc(text("A\nB")))
    seed("text-restart", 0, 0, silence() + bytes([STX]) + b"abc" + bytes([STX]) + b"def" + bytes([ETX]))
    seed("text-long", 0, 0, silence() + esc(text("x" * 300)))
    seed("text-no-etx", 0, 0, silence() + bytes([STX]) + b"y" * 200 + silence(40) + b"z")
    seed("text-cancel", 0, 0, silence() + CANCEL + silence(4) + esc(text("late")))
    seed("text-timeout", 0, 0, silence(50))
    data = bytes(range(128))
    seed("block-good", 1, 0, block(1, data))
    seed("block-retry", 1, 1, block(1, data, corrupt=True) + silence(2) + block(1, data))
    seed("block-sequence", 1, 0, block(3, data))
    seed("block-short", 1, 0, esc(bytes([SOH, 1, 254]) + b"abc") + silence(50) + block(1, data))
    seed("block-eot", 1, 0, bytes([EOT]))
    seed("block-can", 1, 0, bytes([CAN]))
    seed("block-silent", 1, 1, silence(80) * 9)
    seed("identify-4", 2, 0, ident)
    seed("identify-5", 2, 0, silence() + esc(text(IDENT + "\n550e8400-e29b\n41d4")))
    seed("identify-2", 2, 0, silence() + esc(text("HW\nSW")))
    seed("identify-crlf", 2, 0, silence() + esc(text("HW\r\nSW\r\n1\r\n2\r\n")))
    seed("identify-timeout", 2, 0, silence(60))
    blocks = b"".join(block(i + 1, bytes(((i * 128 + j) * 7) & 0xFF for j in range(128))) + silence(1)
                      for i in range(3))
    seed("download", 3, 0, ident + silence(2) + blocks + bytes([EOT]))
    seed("download-empty", 3, 0, ident + silence(2) + bytes([EOT]))
    seed("download-slow", 3, 0, ident + silence(80) * 10 + silence(2) + block(1, data) + silence(30)
         + block(2, data, corrupt=True) + block(2, data) + bytes([EOT]))
    seed("download-can", 3, 0, ident + silence(2) + block(1, data) + bytes([CAN]))
    seed("download-sequence", 3, 0, ident + silence(2) + block(1, data) + block(1, data))
    seed("download-cancel", 3, 0, ident + CANCEL + silence(100))
    acks = bytes([ACK]) * 4
    seed("upload", 4, 3, ident + silence(2) + bytes([NAK]) + acks)
    seed("upload-other", 4, 3, silence() + esc(text("FZ-HW\nOTHER\n1\n2")))
    seed("upload-nak", 4, 1, ident + silence(2) + bytes([NAK]) + b"x" + bytes([NAK]))
    seed("upload-cancel", 4, 200, ident + silence(2) + bytes([NAK, ACK]) + CANCEL + bytes([ACK]))
    seed("upload-silent", 4, 1, ident + silence(2) + bytes([NAK]) + silence(130))
    seed("firmware", 5, 0, ident + silence(2) + bytes([NAK]) + bytes([ACK]) * 3)
    seed("firmware-empty", 5, 1, ident + silence(2) + bytes([NAK]))
    seed("firmware-badcrc", 5, 2, ident)
    seed("firmware-short", 5, 3, ident)
    seed("firmware-missing", 5, 4, ident)
    seed("firmware-other", 5, 0, silence() + esc(text("OTHER-HW\nFZ-SW\n1\n2")))
    seed("password", 6, 0, silence() + esc(text("secret12secret12")))
    seed("password-none", 6, 0, silence() + esc(text("-" * 16)))
    seed("password-upload", 7, 0, silence(80) + bytes([NAK, ACK]))
    seed("password-upload-can", 7, 0, bytes([NAK, CAN]))
    seed("send-ack", 8, 0x55, bytes([ACK]) + silence(2) + bytes([NAK]))
    seed("send-nak", 8, 0xFE, bytes([NAK]))
    seed("send-noise", 8, 1, b"abc" + silence(120) + CANCEL)


# ---------------------------------------------------------------------------
# HID reports (fuzz_hid): operation, parameter, then 69-byte reports.

def report(data):
    return bytes(5) + bytes(data).ljust(64, b"\0")[:64]


def ident_report(sw=b"FZ-SW", hw=b"FZ-HW", config=100, firmware=1000):
    return report(sw.ljust(16, b"\0")[:16] + hw.ljust(16, b"\0")[:16] + struct.pack("<II", config, firmware))


def hid_seeds():
    t = "fuzz_hid"
    clear_seeds(t)

    def seed(name, op, param, reports):
        write(t, name, bytes([op, param]) + b"".join(reports))

    seed("identify", 0, 0, [ident_report()])
    seed("identify-blank", 0, 0, [ident_report(sw=b"ABC DEF", hw=b"0123456789ABCDEFG")])
    seed("identify-controls", 0, 0, [ident_report(sw=b"\x7fX", hw=b"\x80\xff")])
    seed("identify-short", 0, 0, [ident_report()[:40]])
    blocks = [report(bytes((i * 64 + j) & 0xFF for j in range(64))) for i in range(2)]
    seed("download", 1, 0, [ident_report(config=100)] + blocks)
    seed("download-huge", 1, 0, [ident_report(config=40000)] + blocks * 3)
    seed("download-empty", 1, 0, [ident_report(config=0)])
    seed("download-short", 1, 0, [ident_report(config=64)] + [blocks[0][:30]])
    seed("upload", 2, 1, [ident_report(config=200)])
    seed("upload-too-big", 2, 3, [ident_report(config=200)])
    seed("upload-other", 2, 1, [ident_report(sw=b"OTHER")])
    seed("firmware", 3, 0, [ident_report()])
    seed("firmware-small", 3, 0, [ident_report(firmware=100)])
    seed("firmware-empty", 3, 1, [ident_report()])
    seed("firmware-bad", 3, 2, [ident_report()])


def main():
    document_seeds()
    logicexpr_seeds()
    confxml_seeds()
    decode_seeds()
    serial_seeds()
    hid_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
