"""Label and field selectors: parsing them with the real server's errors, and matching."""

import re

from .encoding import go_quote
from .errors import err_bad_request
from .names import DNS1123_SUBDOMAIN


LABEL_NAME = re.compile(r"^([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$")
SPECIAL = "=!(),<>"


def lex_selector(text):
    tokens = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t":
            i += 1
            continue
        if c in SPECIAL:
            two = text[i:i + 2]
            if two in ("!=", "=="):
                tokens.append(("op", two))
                i += 2
            else:
                tokens.append(("op", c))
                i += 1
            continue
        j = i
        while j < len(text) and text[j] not in SPECIAL and text[j] not in " \t":
            j += 1
        word = text[i:j]
        tokens.append(("id", word))
        i = j
    tokens.append(("end", ""))
    return tokens


def check_label_key(key):
    parts = key.split("/")
    if len(parts) > 2 or not key:
        raise err_bad_request(f'unable to parse requirement: invalid label key "{key}": a '
                              "qualified name must consist of alphanumeric characters, '-', '_' "
                              "or '.', and must start and end with an alphanumeric character")
    name = parts[-1]
    if len(name) > 63 or not LABEL_NAME.match(name) or (
            len(parts) == 2 and not DNS1123_SUBDOMAIN.match(parts[0])):
        raise err_bad_request(f'unable to parse requirement: invalid label key "{key}": name '
                              "part must consist of alphanumeric characters, '-', '_' or '.', "
                              "and must start and end with an alphanumeric character")


def check_label_value(value):
    if value and (len(value) > 63 or not LABEL_NAME.match(value)):
        raise err_bad_request(f'unable to parse requirement: invalid label value: "{value}": '
                              "a valid label must be an empty string or consist of alphanumeric "
                              "characters, '-', '_' or '.', and must start and end with an "
                              "alphanumeric character")


def parse_label_selector(text):
    """Returns a list of (key, operator, values)."""
    tokens = lex_selector(text)
    reqs = []
    pos = 0

    def peek():
        return tokens[pos]

    def expect_value():
        nonlocal pos
        kind, val = tokens[pos]
        if kind == "id":
            pos += 1
            return val
        if kind == "end" or val == ",":
            return ""
        raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                              "identifier")

    if tokens[0][0] == "end":
        return reqs
    while True:
        kind, val = peek()
        if kind == "op" and val == "!":
            pos += 1
            kind, key = peek()
            if kind != "id":
                raise err_bad_request(f"unable to parse requirement: found '{key}', expected: "
                                      "identifier")
            pos += 1
            check_label_key(key)
            reqs.append((key, "!", []))
        elif kind == "id":
            key = val
            pos += 1
            check_label_key(key)
            kind, val = peek()
            if kind in ("end",) or (kind == "op" and val == ","):
                reqs.append((key, "exists", []))
            elif kind == "op" and val in ("=", "==", "!="):
                pos += 1
                value = expect_value()
                check_label_value(value)
                reqs.append((key, "!=" if val == "!=" else "=", [value]))
            elif kind == "op" and val in (">", "<"):
                pos += 1
                value = expect_value()
                try:
                    int(value)
                except ValueError:
                    raise err_bad_request("unable to parse requirement: for 'Gt', 'Lt' "
                                          "operators, the value must be an integer")
                reqs.append((key, val, [value]))
            elif kind == "id" and val in ("in", "notin"):
                pos += 1
                if peek() != ("op", "("):
                    raise err_bad_request(f"unable to parse requirement: found "
                                          f"'{peek()[1]}', expected: '('")
                pos += 1
                values = []
                while True:
                    values.append(expect_value())
                    check_label_value(values[-1])
                    kind2, val2 = peek()
                    if (kind2, val2) == ("op", ","):
                        pos += 1
                        continue
                    if (kind2, val2) == ("op", ")"):
                        pos += 1
                        break
                    raise err_bad_request(f"unable to parse requirement: found '{val2}', "
                                          "expected: ',' or ')'")
                reqs.append((key, val, values))
            else:
                raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                                      "in, notin, =, ==, !=, gt, lt")
        else:
            raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                                  "!, identifier")
        kind, val = peek()
        if kind == "end":
            return reqs
        if (kind, val) != ("op", ","):
            raise err_bad_request(f"found '{val}', expected: ',' or 'end of string'")
        pos += 1


def labels_match(reqs, labels):
    labels = labels or {}
    for key, op, values in reqs:
        has = key in labels
        val = labels.get(key)
        if op == "exists" and not has:
            return False
        if op == "!" and has:
            return False
        if op == "=" and (not has or val != values[0]):
            return False
        if op == "!=" and has and val == values[0]:
            return False
        if op == "in" and (not has or val not in values):
            return False
        if op == "notin" and has and val in values:
            return False
        if op in (">", "<"):
            if not has:
                return False
            try:
                n = int(val)
            except ValueError:
                return False
            if (op == ">" and not n > int(values[0])) or (op == "<" and not n < int(values[0])):
                return False
    return True


def split_unescaped(text, sep):
    parts, cur, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur += c + text[i + 1]
            i += 2
            continue
        if c == sep:
            parts.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts


def unescape_field_value(v):
    return re.sub(r"\\(.)", r"\1", v)


def field_getters(kind):
    getters = {
        "metadata.name": lambda o: o["metadata"].get("name", ""),
        "metadata.namespace": lambda o: o["metadata"].get("namespace", ""),
    }
    if kind.kind == "Secret":
        getters["type"] = lambda o: o.get("type", "")
    if kind.kind == "Namespace":
        getters["status.phase"] = lambda o: (o.get("status") or {}).get("phase", "")
    return getters


def parse_field_selector(kind, text):
    reqs = []
    if not text:
        return reqs
    getters = field_getters(kind)
    for part in split_unescaped(text, ","):
        if not part:
            continue
        m = None
        for op in ("!=", "==", "="):
            idx = part.find(op)
            if idx > 0:
                m = (part[:idx], op, part[idx + len(op):])
                break
        if m is None:
            raise err_bad_request(f"invalid selector: '{text}'; can't understand '{part}'")
        field, op, value = m
        if field not in getters:
            known = ", ".join(go_quote(k) for k in getters)
            raise err_bad_request(f'"{field}" is not a known field selector: only {known}')
        reqs.append((getters[field], op, unescape_field_value(value)))
    return reqs


def fields_match(reqs, obj):
    for getter, op, value in reqs:
        actual = getter(obj)
        if op == "!=" and actual == value:
            return False
        if op != "!=" and actual != value:
            return False
    return True
