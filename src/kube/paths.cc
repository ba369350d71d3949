/*
 * Turns plain names and options into the path and query text of an API request, and rejects names
 * that would change what a path addresses. BuildPath escapes its parts but does not validate them,
 * so CheckTarget or its two halves must run first. ToQuery turns list options into parameter
 * pairs, which EncodeQuery then sorts and escapes. The path and query escapers share one byte test
 * and one hex writer, and differ in the punctuation they keep and in how they write a space.
 */
#include "kube/paths.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"

namespace addon::kube {

namespace {

// Takes an unsigned char so that a UTF-8 byte of 0x80 or more fails every range and is escaped on
// its own.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// High nibble first, in upper case: '/' (0x2F) becomes %2F. With a signed char, c >> 4 could index
// before the table.
void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

// A literal '+' comes out as %2B, which keeps it apart from the '+' written for a space: "a b+c"
// gives "a+b%2Bc".
std::string QueryEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

// A space becomes %20 here, since '+' stands for itself in a path.
std::string PathEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Go's PathEscape keeps the sub-delimiters and ':' '@' that are legal in a segment.
    if (Unreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@') {
      out += char(c);
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

std::string BuildPath(const ResourcePath& p) {
  std::string path =
      p.group.empty() ? "/api/" + PathEscape(p.version) : "/apis/" + PathEscape(p.group) + "/" + PathEscape(p.version);
  // Empty parts are dropped together with their slash, so one sequence serves collections and
  // cluster-scoped resources too.
  if (!p.namespace_.empty()) path += "/namespaces/" + PathEscape(p.namespace_);
  if (!p.resource.empty()) path += "/" + PathEscape(p.resource);
  if (!p.name.empty()) path += "/" + PathEscape(p.name);
  if (!p.subresource.empty()) path += "/" + PathEscape(p.subresource);
  return path;
}

std::vector<std::string> PathSegmentProblems(const std::string& segment) {
  // The dot names count only as the whole segment, so "a..b" passes. The checks below add up:
  // "a/b%c" reports two problems.
  for (const char* whole : {".", ".."}) {
    if (segment == whole) return {std::string("may not be '") + whole + "'"};
  }
  std::vector<std::string> problems;
  for (const char* part : {"/", "%"}) {
    if (segment.find(part) != std::string::npos) problems.push_back(std::string("may not contain '") + part + "'");
  }
  return problems;
}

base::Error CheckResourceName(const std::string& name) {
  if (name.empty()) return base::Error("resource name may not be empty");
  std::vector<std::string> problems = PathSegmentProblems(name);
  if (problems.empty()) return base::Ok();
  return base::Errorf("invalid resource name %q: %s", name, base::GoStringList(problems));
}

base::Error CheckNamespace(const std::string& namespace_) {
  std::vector<std::string> problems = PathSegmentProblems(namespace_);
  if (problems.empty()) return base::Ok();
  return base::Errorf("invalid namespace %q: %s", namespace_, base::GoStringList(problems));
}

// The namespace goes first, so its error is the one returned when both are bad.
base::Error CheckTarget(const std::string& name, const std::string& namespace_, bool needs_name) {
  if (base::Error err = CheckNamespace(namespace_)) return err;
  if (needs_name) return CheckResourceName(name);
  return base::Ok();
}

std::string EncodeQuery(const QueryParams& params) {
  QueryParams sorted = params;
  // Stable, so that repeated keys keep the caller's order: b=2, a=1, b=1 becomes a=1&b=2&b=1.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    if (!out.empty()) out += '&';
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

// Nothing is escaped here; EncodeQuery does that when the selector is sent as a parameter.
std::string SelectorFromSet(const std::map<std::string, std::string>& labels) {
  std::string out;
  for (const auto& [k, v] : labels) {
    if (!out.empty()) out += ',';
    out += k + "=" + v;
  }
  return out;
}

// Unset options are left out rather than sent empty, and a limit of zero or less counts as unset.
QueryParams ToQuery(const ListOptions& o) {
  QueryParams q;
  if (!o.label_selector.empty()) q.emplace_back("labelSelector", o.label_selector);
  if (!o.field_selector.empty()) q.emplace_back("fieldSelector", o.field_selector);
  if (o.limit > 0) q.emplace_back("limit", std::to_string(o.limit));
  if (!o.continue_token.empty()) q.emplace_back("continue", o.continue_token);
  if (!o.resource_version.empty()) q.emplace_back("resourceVersion", o.resource_version);
  return q;
}

}  // namespace addon::kube
