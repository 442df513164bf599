"""Independent expectations for the date routines, from Python's datetime.

  date_oracle.py dates         -> "D y m d serial dayOfWeek(1=Sunday)"
  date_oracle.py zone <name>   -> "L y m d h mi offsetMinutes" for local wall times,
                                  "U unixSeconds y m d h mi s offsetMinutes" for UTC instants
"""
import sys
from datetime import date, datetime, timedelta, timezone

if sys.argv[1] == "dates":
    epoch = date(1899, 12, 30)
    days = list(range(date(1, 1, 1).toordinal(), date(9999, 12, 31).toordinal() + 1, 211))
    days += [date(y, m, d).toordinal() for (y, m, d) in
             [(1, 1, 1), (9999, 12, 31), (1899, 12, 30), (1899, 12, 29), (1900, 2, 28), (1900, 3, 1),
              (2000, 2, 29), (2019, 3, 15), (1970, 1, 1), (1600, 2, 29)]]
    for o in days:
        d = date.fromordinal(o)
        print("D", d.year, d.month, d.day, (d - epoch).days, d.isoweekday() % 7 + 1)
else:
    from zoneinfo import ZoneInfo
    zone = ZoneInfo(sys.argv[2])
    day = datetime(2008, 1, 2)
    while day.year < 2025:
        for h, mi in ((12, 0), (6, 15), (3, 30)):
            t = day.replace(hour=h, minute=mi, tzinfo=zone)
            print("L", t.year, t.month, t.day, t.hour, t.minute, int(t.utcoffset().total_seconds() // 60))
        day += timedelta(days=3)
    start = int(datetime(2008, 1, 1, tzinfo=timezone.utc).timestamp())
    end = int(datetime(2025, 1, 1, tzinfo=timezone.utc).timestamp())
    for u in range(start, end, 86400 * 2 + 3 * 3600 + 17):
        t = datetime.fromtimestamp(u, zone)
        print("U", u, t.year, t.month, t.day, t.hour, t.minute, t.second, int(t.utcoffset().total_seconds() // 60))
