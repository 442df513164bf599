"""Reference mail dates for the socket-utility tests, through email.utils.

usage:
  mail_dates.py format COUNT SEED   prints COUNT lines "unix-seconds<TAB>date text",
                                    with zones from -12:00 to +14:00 and GMT
  mail_dates.py parse FILE          prints, for each date text line of FILE,
                                    its instant in unix seconds (or "none")
"""
import datetime
import email.utils
import random
import sys


def format_dates(count, seed):
    rng = random.Random(seed)
    for i in range(count):
        t = rng.randrange(631152000, 2145916800)  # 1990 .. 2038
        if i % 5 == 0:
            text = email.utils.formatdate(t, usegmt=True)
        else:
            minutes = rng.randrange(-12 * 60, 14 * 60 + 1, 15)
            zone = datetime.timezone(datetime.timedelta(minutes=minutes))
            text = email.utils.format_datetime(datetime.datetime.fromtimestamp(t, zone))
        print(f"{t}\t{text}")


def parse_dates(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            parsed = email.utils.parsedate_tz(line.strip())
            print(email.utils.mktime_tz(parsed) if parsed else "none")


def main():
    if sys.argv[1] == "format":
        format_dates(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "parse":
        parse_dates(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
