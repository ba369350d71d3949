"""Status error bodies worded like the real server's, and the exception that carries them."""


class ApiError(Exception):
    def __init__(self, code, body, content_type="application/json", headers=None):
        super().__init__(body if isinstance(body, str) else body.get("message", ""))
        self.code = code
        self.body = body
        self.content_type = content_type
        self.headers = headers or {}


def status_failure(code, reason, message, details=None):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure"}
    if message:
        body["message"] = message
    if reason:
        body["reason"] = reason
    if details is not None:
        body["details"] = details
    if code:
        body["code"] = code
    return body


def res_details(kind, name, uid=None, causes=None, use_kind=False):
    d = {}
    if name:
        d["name"] = name
    if kind.group:
        d["group"] = kind.group
    d["kind"] = kind.kind if use_kind else kind.plural
    if uid:
        d["uid"] = uid
    if causes:
        d["causes"] = causes
    return d


def err_not_found(kind, name):
    return ApiError(404, status_failure(404, "NotFound", f'{kind.group_resource} "{name}" not found',
                                        res_details(kind, name)))


def err_already_exists(kind, name, generated=False):
    msg = f'{kind.group_resource} "{name}" already exists'
    if generated:
        msg += ", the server was not able to generate a unique name for the object"
    return ApiError(409, status_failure(409, "AlreadyExists", msg, res_details(kind, name)))


def err_conflict(kind, name, why):
    return ApiError(409, status_failure(
        409, "Conflict", f'Operation cannot be fulfilled on {kind.group_resource} "{name}": {why}',
        res_details(kind, name)))


MODIFIED_WHY = ("the object has been modified; please apply your changes to the latest version "
                "and try again")


def err_invalid(kind, name, field_errors, resource_slot=False):
    """field_errors: list of (cause reason, field, body)."""
    rendered = []
    for _, field, body in field_errors:
        text = f"{field}: {body}"
        if text not in rendered:
            rendered.append(text)
    what = rendered[0] if len(rendered) == 1 else "[" + ", ".join(rendered) + "]"
    label = kind.group_resource if resource_slot else kind.group_kind
    causes = [{"reason": r, "message": b, "field": f} for r, f, b in field_errors]
    details = res_details(kind, name, causes=causes, use_kind=not resource_slot)
    return ApiError(422, status_failure(422, "Invalid", f'{label} "{name}" is invalid: {what}',
                                        details))


def err_bad_request(message):
    return ApiError(400, status_failure(400, "BadRequest", message))


def err_method_not_allowed():
    return ApiError(405, status_failure(405, "MethodNotAllowed",
                                        "the server does not allow this method on the requested "
                                        "resource", {}))


def err_plain_not_found():
    return ApiError(404, "404 page not found\n", "text/plain; charset=utf-8",
                    {"X-Content-Type-Options": "nosniff"})


def err_resource_not_found():
    return ApiError(404, status_failure(404, "NotFound",
                                        "the server could not find the requested resource", {}))
