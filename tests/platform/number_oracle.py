"""Independent expectations for the number formatters.

Prints one case per line, tab-separated:
    mask-case: F <float repr> <decimals> <group 0/1> <expected text>
    money    : C <decimal text> <decimals> <group 0/1> <expected text>
Floats are taken at their 18 significant decimal digits (correctly rounded
from the binary value) and then rounded half away from zero; money values
are exact. Separators are "." for decimals and "," for thousands.
"""
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext

getcontext().prec = 80
random.seed(20240515)


def digits18(x):
    d = Decimal(x)
    if d == 0:
        return d
    return d.quantize(Decimal(1).scaleb(d.adjusted() - 17), rounding=ROUND_HALF_EVEN)


def render(d, decimals, group):
    d = d.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    if d == 0:
        d = abs(d)
    return format(d, ",f" if group else "f")


floats = []
for k in range(-40, 41):
    floats.append(k / 8)          # exact binary ties at two decimals
    floats.append(k / 2)          # ties at zero decimals
    floats.append(k + 0.005)      # decimal ties that binary cannot hold
    floats.append(k * 1.005)
for _ in range(600):
    mag = 10 ** random.randint(-6, 14)
    floats.append(random.uniform(-mag, mag))
floats += [0.285, 1.005, 2.675, 1234567.891, 0.1, 0.7, 1e-9, 999999.995, 9.995, 123456789012.345]

for x in floats:
    for decimals, group in ((0, 0), (2, 0), (3, 1), (6, 0)):
        print("F\t%r\t%d\t%d\t%s" % (x, decimals, group, render(digits18(x), decimals, group)))

money = ["1.005", "-1.005", "0.0049", "-0.0050", "922337203685477.5807", "-922337203685477.5808",
         "1234567.8912", "0.5", "2.5", "-2.5", "999.9950"]
for _ in range(300):
    money.append(str(Decimal(random.randint(-10 ** 15, 10 ** 15)).scaleb(-4)))
for m in money:
    for decimals, group in ((0, 0), (2, 1), (3, 0)):
        print("C\t%s\t%d\t%d\t%s" % (m, decimals, group, render(Decimal(m), decimals, group)))
