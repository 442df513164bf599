#!/usr/bin/env python3
"""Independent oracle for Brazilian check digits.

Prints numbers that are valid according to the published rules of each
document (CPF, CNPJ, NF-e access key, GTIN, and the state registrations after
each state's own rule), one per line as "<kind> <extra> <number>", from a
pseudo-random generator seeded by the first argument. The tests feed these
numbers to the C++ validators.

Usage: check_digits.py SEED COUNT
"""
import random
import sys


def mod11(digits, weights):
    """Weighted sum mod 11 -> 0 when the remainder is 0 or 1, else 11 - r."""
    r = sum(int(d) * w for d, w in zip(digits, weights)) % 11
    return 0 if r < 2 else 11 - r


def cpf(rng):
    while True:
        base = "".join(rng.choice("0123456789") for _ in range(9))
        if len(set(base)) > 1:
            break
    d1 = mod11(base, range(10, 1, -1))
    d2 = mod11(base + str(d1), range(11, 1, -1))
    return base + str(d1) + str(d2)


def cnpj(rng):
    base = "".join(rng.choice("0123456789") for _ in range(8)) + "0001"
    w1 = [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2]
    d1 = mod11(base, w1)
    d2 = mod11(base + str(d1), [6] + w1)
    return base + str(d1) + str(d2)


def key_check_digit(key43):
    weights = [2, 3, 4, 5, 6, 7, 8, 9]
    total = sum(int(d) * weights[i % 8] for i, d in enumerate(reversed(key43)))
    r = total % 11
    return 0 if r < 2 else 11 - r


UF_CODES = [11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 35,
            41, 42, 43, 50, 51, 52, 53]


def access_key(rng, issuer_cpf):
    uf = rng.choice(UF_CODES)
    yymm = "%02d%02d" % (rng.randint(6, 30), rng.randint(1, 12))
    model = rng.choice(["55", "65"])
    if issuer_cpf:
        doc = "000" + cpf(rng)
        series = "%03d" % rng.randint(920, 969)
    else:
        doc = cnpj(rng)
        series = "%03d" % rng.randint(0, 899)
    number = "%09d" % rng.randint(1, 999999999)
    tp_emis = str(rng.choice([1, 2, 4, 5, 6, 7, 9]))
    code = "%08d" % rng.randint(0, 99999999)
    key43 = "%02d" % uf + yymm + doc + model + series + number + tp_emis + code
    return key43 + str(key_check_digit(key43))


def gtin(rng, length):
    body = "".join(rng.choice("0123456789") for _ in range(length - 1))
    # Weights 3, 1, 3, ... from the rightmost digit of the body.
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(body)))
    return body + str((10 - total % 10) % 10)


# ---- State registrations, after each state's published rule ---------------

def rdigits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def dv_11_minus(digits, weights, ten=0, eleven=0):
    """11 - (sum mod 11) with the values used for 10 and 11."""
    d = 11 - sum(int(c) * w for c, w in zip(digits, weights)) % 11
    return ten if d == 10 else eleven if d == 11 else d


def ie_ac(rng):
    base = "01" + rdigits(rng, 9)
    d1 = dv_11_minus(base, [4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    d2 = dv_11_minus(base + str(d1), [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    return base + str(d1) + str(d2)


def ie_al(rng):
    base = "24" + rng.choice("03578") + rdigits(rng, 5)
    d = sum(int(c) * w for c, w in zip(base, range(9, 1, -1))) * 10 % 11
    return base + str(0 if d == 10 else d)


def ie_ap(rng):
    base = "03" + rdigits(rng, 6)
    n = int(base)
    if n <= 3017000:
        p, dd = 5, 0
    elif n <= 3019022:
        p, dd = 9, 1
    else:
        p, dd = 0, 0
    d = 11 - (p + sum(int(c) * w for c, w in zip(base, range(9, 1, -1)))) % 11
    return base + str(0 if d == 10 else dd if d == 11 else d)


def ie_simple9(prefix):
    def gen(rng):
        base = prefix + rdigits(rng, 8 - len(prefix))
        return base + str(dv_11_minus(base, range(9, 1, -1)))
    return gen


def ie_ba(rng):
    base = rdigits(rng, 7)
    m = 10 if base[1] in "0123458" else 11

    def dv(digits, weights):
        s = sum(int(c) * w for c, w in zip(digits, weights))
        r = s % m
        if m == 10:
            return 0 if r == 0 else 10 - r
        return 0 if r < 2 else 11 - r
    d2 = dv(base, range(8, 1, -1))           # the last digit
    d1 = dv(base + str(d2), range(9, 1, -1))  # the eighth digit
    return base + str(d1) + str(d2)


def ie_df(rng):
    base = "07" + rdigits(rng, 9)
    d1 = dv_11_minus(base, [4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    d2 = dv_11_minus(base + str(d1), [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    return base + str(d1) + str(d2)


def ie_go(rng):
    base = rng.choice(["10", "11", "20", "25", "29"]) + rdigits(rng, 6)
    r = sum(int(c) * w for c, w in zip(base, range(9, 1, -1))) % 11
    if r == 0:
        d = 0
    elif r == 1:
        d = 1 if 10103105 <= int(base) <= 10119997 else 0
    else:
        d = 11 - r
    return base + str(d)


def ie_mt(rng):
    base = rdigits(rng, 10)
    return base + str(dv_11_minus(base, [3, 2, 9, 8, 7, 6, 5, 4, 3, 2]))


def ie_mg(rng):
    base = rdigits(rng, 11)
    widened = base[:3] + "0" + base[3:]
    products = "".join(str(int(c) * (1 if i % 2 == 0 else 2)) for i, c in enumerate(widened))
    s = sum(int(c) for c in products)
    d1 = (10 - s % 10) % 10
    d2 = dv_11_minus(base + str(d1), [3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2])
    return base + str(d1) + str(d2)


def ie_pr(rng):
    base = rdigits(rng, 8)
    d1 = dv_11_minus(base, [3, 2, 7, 6, 5, 4, 3, 2])
    d2 = dv_11_minus(base + str(d1), [4, 3, 2, 7, 6, 5, 4, 3, 2])
    return base + str(d1) + str(d2)


def ie_pe(rng):
    base = rdigits(rng, 7)
    d1 = dv_11_minus(base, range(8, 1, -1))
    d2 = dv_11_minus(base + str(d1), range(9, 1, -1))
    return base + str(d1) + str(d2)


def ie_rj(rng):
    base = rng.choice("1789") + rdigits(rng, 6)
    return base + str(dv_11_minus(base, [2, 7, 6, 5, 4, 3, 2]))


def ie_rn(rng):
    base = "20" + rdigits(rng, rng.choice([6, 7]))
    d = sum(int(c) * w for c, w in zip(base, range(len(base) + 1, 1, -1))) * 10 % 11
    return base + str(0 if d == 10 else d)


def ie_rs(rng):
    base = rdigits(rng, 9)
    return base + str(dv_11_minus(base, [2, 9, 8, 7, 6, 5, 4, 3, 2]))


def ie_ro(rng):
    base = rdigits(rng, 13)
    d = 11 - sum(int(c) * w for c, w in zip(base, [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])) % 11
    return base + str(d - 10 if d >= 10 else d)


def ie_rr(rng):
    base = "24" + rdigits(rng, 6)
    return base + str(sum(int(c) * w for c, w in zip(base, range(1, 9))) % 9)


def ie_sp(rng):
    base = rdigits(rng, 8)
    d1 = sum(int(c) * w for c, w in zip(base, [1, 3, 4, 5, 6, 7, 8, 10])) % 11 % 10
    mid = base + str(d1) + rdigits(rng, 2)
    d2 = sum(int(c) * w for c, w in zip(mid, [3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2])) % 11 % 10
    return mid + str(d2)


def ie_sp_rural(rng):
    base = rdigits(rng, 8)
    d1 = sum(int(c) * w for c, w in zip(base, [1, 3, 4, 5, 6, 7, 8, 10])) % 11 % 10
    return "P" + base + str(d1) + rdigits(rng, 3)


def ie_to(rng):
    if rng.random() < 0.5:
        return ie_simple9("")(rng)
    base = "29" + rng.choice("09") + rng.choice("1239") + rdigits(rng, 6)
    weighed = base[:2] + base[4:]
    return base + str(dv_11_minus(weighed, range(9, 1, -1)))


IE_GENERATORS = {
    "AC": ie_ac, "AL": ie_al, "AP": ie_ap, "AM": ie_simple9(""), "BA": ie_ba,
    "CE": ie_simple9("0"), "DF": ie_df, "ES": ie_simple9(""), "GO": ie_go, "MA": ie_simple9("12"),
    "MT": ie_mt, "MS": ie_simple9("28"), "MG": ie_mg, "PA": ie_simple9("15"), "PB": ie_simple9("16"),
    "PR": ie_pr, "PE": ie_pe, "PI": ie_simple9("19"), "RJ": ie_rj, "RN": ie_rn, "RS": ie_rs,
    "RO": ie_ro, "RR": ie_rr, "SC": ie_simple9(""), "SE": ie_simple9(""), "SP": ie_sp, "TO": ie_to,
}


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        out.append("cpf - " + cpf(rng))
        out.append("cnpj - " + cnpj(rng))
        out.append("key - " + access_key(rng, issuer_cpf=False))
        out.append("keycpf - " + access_key(rng, issuer_cpf=True))
        for length in (8, 12, 13, 14):
            out.append("gtin - " + gtin(rng, length))
        for uf, gen in IE_GENERATORS.items():
            out.append("ie %s %s" % (uf, gen(rng)))
        out.append("ie SP " + ie_sp_rural(rng))
    print("\n".join(out))


if __name__ == "__main__":
    main()
