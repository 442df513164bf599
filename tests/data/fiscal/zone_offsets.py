#!/usr/bin/env python3
"""UTC offsets of the Brazilian state capitals from the IANA time-zone
database (Python's zoneinfo), at 12:00 local time every third day from
July 2008 to December 2021. One line per sample: "UF YYYY-MM-DD HH:MM OFFSET"
with OFFSET as "-03:00". Fernando de Noronha (part of PE) is listed as "PE-FN".
"""
import datetime
import zoneinfo

CAPITALS = {
    "AC": "America/Rio_Branco", "AL": "America/Maceio", "AP": "America/Belem",
    "AM": "America/Manaus", "BA": "America/Bahia", "CE": "America/Fortaleza",
    "DF": "America/Sao_Paulo", "ES": "America/Sao_Paulo", "GO": "America/Sao_Paulo",
    "MA": "America/Fortaleza", "MT": "America/Cuiaba", "MS": "America/Campo_Grande",
    "MG": "America/Sao_Paulo", "PA": "America/Belem", "PB": "America/Fortaleza",
    "PR": "America/Sao_Paulo", "PE": "America/Recife", "PI": "America/Fortaleza",
    "RJ": "America/Sao_Paulo", "RN": "America/Fortaleza", "RS": "America/Sao_Paulo",
    "RO": "America/Porto_Velho", "RR": "America/Boa_Vista", "SC": "America/Sao_Paulo",
    "SP": "America/Sao_Paulo", "SE": "America/Maceio", "TO": "America/Araguaina",
    "PE-FN": "America/Noronha",
}


def offset_text(delta):
    minutes = int(delta.total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    minutes = abs(minutes)
    return "%s%02d:%02d" % (sign, minutes // 60, minutes % 60)


def main():
    lines = []
    day = datetime.datetime(2008, 7, 1, 12, 0)
    end = datetime.datetime(2021, 12, 31, 12, 0)
    while day <= end:
        for uf, name in CAPITALS.items():
            local = day.replace(tzinfo=zoneinfo.ZoneInfo(name))
            lines.append("%s %s %s" % (uf, day.strftime("%Y-%m-%d %H:%M"), offset_text(local.utcoffset())))
        day += datetime.timedelta(days=3)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
