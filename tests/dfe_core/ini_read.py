#!/usr/bin/python3
"""Reads a settings file written by the configuration with Python's
configparser (keys case-preserved) and prints every section and key as
"section|key=value" lines, then the two passwords decoded by the rules of
the INI form: base64, then XOR with the key where a byte differs from it.

Usage: ini_read.py FILE CHAVE_CRYPT_INI
"""
import base64
import configparser
import sys


def xor_scramble(data: bytes, key: bytes) -> bytes:
    if not data or not key:
        return data
    out = bytearray(data)
    for i, b in enumerate(data):
        k = key[i % len(key)]
        if b != k:
            out[i] = b ^ k
    return bytes(out)


def main():
    path, chave = sys.argv[1], sys.argv[2].encode("utf-8")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    for section in parser.sections():
        for key, value in parser.items(section):
            print(f"{section}|{key}={value}")
    host = parser.get("Proxy", "Servidor", fallback="").encode("utf-8")
    proxy_key = chave if chave.strip() else host
    proxy = xor_scramble(base64.b64decode(parser.get("Proxy", "Senha", fallback="")), proxy_key)
    print("decoded|ProxyPass=" + proxy.decode("utf-8"))
    cert = base64.b64decode(parser.get("DFe", "Senha", fallback=""))
    if chave:
        cert = xor_scramble(cert, chave)
    print("decoded|Senha=" + cert.decode("utf-8"))
    print("decoded|DadosPFX=" + base64.b64decode(parser.get("DFe", "DadosPFX", fallback="")).hex())


main()
