"""The settings file "parameter.dat", the phenotype file and the genotype data
files, as the three scan programs read them."""
import os
from dataclasses import dataclass, field

from freeform import FreeFormFile, OracleInputError, UNSET, allele_pair_codes


@dataclass
class Settings:
    program: str
    dopair: int = 0
    ntrait: int = 0
    traitcol: list = field(default_factory=list)
    pedcol: list = field(default_factory=list)  # zandik3 and zandik2: three columns
    sexcol: int = 0
    sexcode: int = 0
    misscode: int = 0
    nind: int = 0
    factorcol: list = field(default_factory=list)
    covarcol: list = field(default_factory=list)
    nfile: int = 0
    xchrom: int = 0
    genofmt: int = 0
    snpcol: int = 0
    nsnpfile: list = field(default_factory=list)
    datafile: list = field(default_factory=list)
    phenofile: str = ""
    ntop1: int = 0
    ntop2: int = 0

    @property
    def nsnp(self):
        return sum(self.nsnpfile)

    @property
    def nfactor(self):
        return len(self.factorcol)

    @property
    def ncovar(self):
        return len(self.covarcol)

    def chrlabel(self, k):
        """Chromosome label of data file k (0-based): characters 4 and 5 of
        its name, then blanks, 25 characters."""
        return self.datafile[k][3:5].ljust(25)

    @property
    def maxcol(self):
        return max([0] + self.traitcol + self.factorcol + self.covarcol + [self.sexcol])


def _required(values, what, path):
    if any(v is UNSET for v in values):
        raise OracleInputError("%s: %s left without a value: not read by the oracle" % (path, what))
    return values


def _count_record(f, what):
    (n,) = _required(f.read_ints(1), what, f.path)
    if n < 0:
        raise OracleInputError("%s: a negative %s" % (f.path, what))
    return n


def _list_record(f, n, what):
    if n == 0:
        f.skip_record()
        return []
    return _required(f.read_ints(n), what, f.path)


def read_settings(directory, program):
    """Reads "parameter.dat"; record 4 holds three values for zandik1 and six
    (three family columns first) for zandik3 and zandik2."""
    path = os.path.join(directory, "parameter.dat")
    f = FreeFormFile(path)
    s = Settings(program=program)
    (s.dopair,) = _required(f.read_ints(1), "dopair", path)
    s.ntrait = _count_record(f, "ntrait")
    s.traitcol = _list_record(f, s.ntrait, "traitcol")
    if program == "zandik1":
        s.sexcol, _ignored, s.sexcode = _required(f.read_ints(3), "record 4", path)
    else:
        values = _required(f.read_ints(6), "record 4", path)
        s.pedcol = values[:3]
        s.sexcol, _ignored, s.sexcode = values[3:]
    (s.misscode,) = _required(f.read_ints(1), "misscode", path)
    s.nind = _count_record(f, "nind")
    s.factorcol = _list_record(f, _count_record(f, "nfactor"), "factorcol")
    s.covarcol = _list_record(f, _count_record(f, "ncovar"), "covarcol")
    s.nfile = _count_record(f, "nfile")
    (s.xchrom,) = _required(f.read_ints(1), "xchrom", path)
    (s.genofmt,) = _required(f.read_ints(1), "genofmt", path)
    (s.snpcol,) = _required(f.read_ints(1), "snpcol", path)
    for _ in range(s.nfile):
        n, name = _required(f.read(["int", ("text", 25)]), "data file record", path)
        if n < 0:
            raise OracleInputError("%s: a negative SNP count" % path)
        s.nsnpfile.append(n)
        s.datafile.append(name)
    (s.phenofile,) = _required(f.read([("text", 25)]), "phenofile", path)
    (s.ntop1,) = _required(f.read_ints(1), "ntop1", path)
    (s.ntop2,) = _required(f.read_ints(1), "ntop2", path)
    columns = s.traitcol + s.factorcol + s.covarcol + [s.sexcol]
    if s.ntrait > 100 or s.nfactor > 100 or s.ncovar > 100 or any(c < 1 or c > 100 for c in columns):
        raise OracleInputError("%s: settings beyond the tables of 100 entries" % path)
    return s


@dataclass
class Phenotypes:
    colname: list  # maxcol names of 25 characters
    data: list     # nind rows of maxcol floats (the values as doubles)


def read_phenotypes(directory, s):
    """The header of column names and the nind records of maxcol values; a
    value that a record leaves unset becomes the missing-value code."""
    path = os.path.join(directory, s.phenofile.strip())
    f = FreeFormFile(path)
    maxcol = s.maxcol
    names = _required(f.read([("text", 25)] * maxcol), "a column name", path)
    rows = []
    for _ in range(s.nind):
        values = f.read(["real"] * maxcol)
        rows.append([float(s.misscode) if v is UNSET else v for v in values])
    return Phenotypes(names, rows)


@dataclass
class Genotypes:
    snpname: list  # nsnp names of 30 characters
    snp: list      # nsnp columns of nind genotype codes


def read_genotypes(directory, s):
    """Every genotype data file into one column of codes per SNP."""
    names, columns = [], []
    nlead = max(s.snpcol - 1, 0)
    for k in range(s.nfile):
        path = os.path.join(directory, s.datafile[k].strip())
        f = FreeFormFile(path)
        n = s.nsnpfile[k]
        header = f.read([("text", 25)] * nlead + [("text", 30)] * n)
        names.extend(header[nlead:])
        rows = []
        for i in range(s.nind):
            if s.genofmt == 2:
                rows.append(allele_pair_codes(f.raw_line(), nlead, n, "%s row %d" % (path, i + 1)))
            else:
                values = f.read_ints(nlead + n)[nlead:]
                rows.append([5 if v is UNSET else v for v in values])
        for j in range(n):
            columns.append([rows[i][j] for i in range(s.nind)])
    if any(name is UNSET for name in names):
        raise OracleInputError("a SNP name left without a value: not read by the oracle")
    return Genotypes(names, columns)


def MYCHR(nsnpfile, isnp):
    """Data file (0-based) of SNP isnp (1-based)."""
    r = isnp
    for k, n in enumerate(nsnpfile):
        if r > n:
            r -= n
        else:
            return k
    raise ValueError("SNP number beyond the data files")
