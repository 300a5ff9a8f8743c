"""Reading of the scan programs' input files: free-form records (the settings,
the phenotype file, the headers and genotype-code rows of the genotype data
files) and the column-positioned allele-pair rows.

Supported: values separated by blanks, tabs, commas and line ends; records
that run over several lines; the rest of a record's last line ignored; null
values (two commas, or a comma at the start of a record), which leave an item
unset; quoted texts within one line. Refused with a clear message: a slash
that ends a record early, repeat counts (r*value), quoted texts over several
lines, and logical or complex values."""
import re


class OracleInputError(Exception):
    """An input the oracle does not read (or that the programs would refuse)."""


_NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([EeDdQq][+-]?\d+)?$")
_REPEAT = re.compile(r"^\d+\*")

UNSET = None


class FreeFormFile:
    """A file read record by record under the free-form reading rules."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        self.lines = [ln[:-1] if ln.endswith("\r") else ln for ln in lines]
        self.next_line = 0

    def fail(self, message):
        raise OracleInputError("%s, line %d: %s" % (self.path, self.next_line, message))

    def take_line(self):
        if self.next_line >= len(self.lines):
            self.fail("the file ends before the record")
        line = self.lines[self.next_line]
        self.next_line += 1
        return line

    def raw_line(self):
        """The next line as it stands (for column-positioned rows)."""
        return self.take_line()

    def tokens(self, count):
        """Reads one record of `count` values: a list of strings, UNSET for a
        null value. Starts on a new line and leaves the file at a new line."""
        values = []
        line = self.take_line()
        pos = 0
        after_value = False  # a value has been read since the last comma
        while len(values) < count:
            if pos >= len(line):
                line = self.take_line()
                pos = 0
                continue
            ch = line[pos]
            if ch in " \t":
                pos += 1
                continue
            if ch == ",":
                if not after_value:
                    values.append(UNSET)
                after_value = False
                pos += 1
                continue
            if ch == "/":
                self.fail("a slash ends the record early: not read by the oracle")
            if ch in "'\"":
                end = pos + 1
                text = ""
                while True:
                    if end >= len(line):
                        self.fail("a quoted text that runs over a line end: not read by the oracle")
                    if line[end] == ch:
                        if end + 1 < len(line) and line[end + 1] == ch:
                            text += ch
                            end += 2
                            continue
                        break
                    text += line[end]
                    end += 1
                values.append(("quoted", text))
                pos = end + 1
            else:
                end = pos
                while end < len(line) and line[end] not in " \t,/":
                    end += 1
                token = line[pos:end]
                if _REPEAT.match(token):
                    self.fail("repeat count %r: not read by the oracle" % token)
                values.append(token)
                pos = end
            after_value = True
        return values

    def read(self, kinds):
        """One record of items, each kind 'int', 'real' or ('text', length):
        a list of values, UNSET for an item that the record leaves unset."""
        out = []
        for kind, token in zip(kinds, self.tokens(len(kinds))):
            if token is UNSET:
                out.append(UNSET)
            elif isinstance(kind, tuple):
                text = token[1] if isinstance(token, tuple) else token
                out.append(text[:kind[1]].ljust(kind[1]))
            elif isinstance(token, tuple):
                self.fail("a quoted text where a number is read")
            else:
                out.append(self.number(token, kind))
        return out

    def number(self, token, kind):
        if not _NUMBER.match(token):
            self.fail("%r is not a number" % token)
        if kind == "int" and re.match(r"^[+-]?\d+$", token):
            return int(token)
        value = float(re.sub("[DdQq]", "E", token))
        return int(value) if kind == "int" else value

    def read_ints(self, n):
        return self.read(["int"] * n)

    def skip_record(self):
        """A read of no item: consumes one line."""
        self.take_line()


def fixed_int(field, where):
    """A fixed-column integer field: blanks ignored, all blank reads 0, a
    sign may precede the digits."""
    digits = field.replace(" ", "")
    if digits == "":
        return 0
    if not re.match(r"^[+-]?\d+$", digits):
        raise OracleInputError("%s: %r cannot be read as an integer" % (where, field))
    return int(digits)


def allele_pair_codes(line, nlead, nsnp, where):
    """Genotype codes of one allele-pair row: nlead leading fields of nine
    columns, then four columns per SNP (allele digit, separator, allele digit,
    skipped column); a line that ends early reads as blanks."""
    width = 9 * nlead + 4 * nsnp
    line = line.ljust(width)
    for m in range(nlead):
        fixed_int(line[9 * m:9 * m + 9], where)
    codes = []
    for j in range(nsnp):
        c = 9 * nlead + 4 * j
        a1 = fixed_int(line[c], where)
        a2 = fixed_int(line[c + 2], where)
        codes.append(genotype_recoding(a1, a2))
    return codes


def genotype_recoding(a1, a2):
    if a1 != a2:
        return 1
    if a1 == 0:
        return 5
    return 2 if a1 == 2 else 0
