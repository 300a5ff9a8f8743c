"""Fixed-column fields of the reports and their renderings.

A report line is a list of fields. A text field renders as its text; an
exponent field (Ew.d) holds a high-precision value together with the interval
of values that a double-precision computation of the same quantity may show,
and an integer field (Iw) an exact count. The checker compares an expected
line field by field against these."""
import re
from decimal import Decimal, ROUND_HALF_EVEN

import hp
from hp import to_dec


def aw(text, w):
    """A text field of w columns holding a text of fixed length: right-
    justified when shorter, its first w characters otherwise."""
    return text.rjust(w) if len(text) < w else text[:w]


def render_i(value, w):
    s = str(value)
    return "*" * w if len(s) > w else s.rjust(w)


def render_e(value, w=10, d=3):
    """Ew.d rendering of a Decimal (or the specials NaN and +-Infinity):
    rounded to d significant digits to nearest, ties to even; an exponent
    beyond +-99 as its sign and three digits without the letter E."""
    if value.is_nan() or value.is_infinite():
        text = "NaN" if value.is_nan() else ("-Infinity" if value < 0 else "Infinity")
        return ("*" * w) if len(text) + 1 > w else (" " + text).ljust(w)
    negative = value < 0 and value != 0
    if value == 0:
        digits, k = "0" * d, 0
    else:
        a = abs(value)
        k = a.adjusted() + 1
        n = int(a.scaleb(d - k).to_integral_value(rounding=ROUND_HALF_EVEN))
        if n == 10 ** d:
            n, k = 10 ** (d - 1), k + 1
        digits = str(n)
    if abs(k) > 999:
        return "*" * w
    if -99 <= k <= 99:
        exponent = "E%s%02d" % ("+" if k >= 0 else "-", abs(k))
    else:
        exponent = "%s%03d" % ("+" if k >= 0 else "-", abs(k))
    body = "." + digits + exponent
    sign = "-" if negative else ""
    lead = "0" if len(sign) + 1 + len(body) <= w else ""
    text = sign + lead + body
    return "*" * w if len(text) > w else text.rjust(w)


_E_FORM = re.compile(r"^(-?)0?\.(\d+)(?:E([+-])(\d\d)|([+-])(\d\d\d))$")


def parse_e(text):
    """The value of an Ew.d field's text, or None when it is not a rendering."""
    t = text.strip()
    if t in ("NaN", "Infinity", "-Infinity"):
        return Decimal(t)
    m = _E_FORM.match(t)
    if not m:
        return None
    sign, digits = m.group(1), m.group(2)
    esign, edigits = (m.group(3), m.group(4)) if m.group(3) else (m.group(5), m.group(6))
    k = int(edigits) * (1 if esign == "+" else -1)
    return Decimal(sign + "0." + digits).scaleb(k)


class Text:
    def __init__(self, text, name="text"):
        self.text, self.name, self.width = text, name, len(text)

    def render(self):
        return self.text

    def check(self, got):
        return (got == self.text), None


class Int:
    def __init__(self, value, w, name="count"):
        self.value, self.width, self.name = value, w, name

    def render(self):
        return render_i(self.value, self.width)

    def check(self, got):
        return (got == self.render()), None


class Num:
    """An exponent field. `value` is the high-precision value (a Decimal or
    Fraction); lo and hi bound what a double computation may print (by default
    a relative 1E-9 around the value, widened by abs_tol)."""

    def __init__(self, value, w=10, d=3, name="value", abs_tol=0, lo=None, hi=None, why=None):
        self.value = to_dec(value)
        self.width, self.d, self.name, self.why = w, d, name, why
        if self.value.is_nan() or self.value.is_infinite():
            self.lo = self.hi = self.value
            return
        tol = abs(self.value) * to_dec(hp.REL_TOL) + to_dec(abs_tol)
        self.lo = to_dec(lo) if lo is not None else self.value - tol
        self.hi = to_dec(hi) if hi is not None else self.value + tol

    def render(self):
        return render_e(self.value, self.width, self.d)

    def check(self, got):
        """(ok, note): ok when got is the rendering of the value, or of another
        value a double computation may give (then a note says so)."""
        mine = self.render()
        if got == mine:
            return True, None
        x = parse_e(got)
        if x is None or render_e(x, self.width, self.d) != got:
            return False, None
        if x.is_nan() or x.is_infinite() or self.value.is_nan() or self.value.is_infinite():
            return False, None
        lo = parse_e(render_e(self.lo, self.width, self.d))
        hi = parse_e(render_e(self.hi, self.width, self.d))
        if lo <= x <= hi:
            why = self.why or "within the rounding of a double computation"
            return True, "%s shows |%s| where the oracle rounds %s to |%s| (%s)" % (
                self.name, got, _short(self.value), mine, why)
        return False, None


def _short(value):
    return "%.15E" % value if value.is_finite() else str(value)


def render_line(fields):
    return "".join(f.render() for f in fields)


def blanks(n):
    return Text(" " * n, "blanks")
