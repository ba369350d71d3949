"""Object name rules: RFC 1123 subdomains and labels, path segment names."""

import re


DNS1123_SUBDOMAIN = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$")
DNS1123_LABEL = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$")
SUBDOMAIN_MSG = ("a lowercase RFC 1123 subdomain must consist of lower case alphanumeric "
                 "characters, '-' or '.', and must start and end with an alphanumeric character "
                 "(e.g. 'example.com', regex used for validation is "
                 "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')")
LABEL_MSG = ("a lowercase RFC 1123 label must consist of lower case alphanumeric characters or "
             "'-', and must start and end with an alphanumeric character (e.g. 'my-name',  or "
             "'123-abc', regex used for validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?')")


def name_problems(kind, name):
    if kind.name_rule == "path":
        for bad in ("/", "%"):
            if bad in name:
                return [f"may not contain '{bad}'"]
        if name in (".", ".."):
            return [f"may not be '{name}'"]
        return []
    if kind.name_rule == "label":
        problems = []
        if len(name) > 63:
            problems.append("must be no more than 63 characters")
        if not DNS1123_LABEL.match(name):
            problems.append(LABEL_MSG)
        return problems
    problems = []
    if len(name) > 253:
        problems.append("must be no more than 253 characters")
    if not DNS1123_SUBDOMAIN.match(name):
        problems.append(SUBDOMAIN_MSG)
    return problems
