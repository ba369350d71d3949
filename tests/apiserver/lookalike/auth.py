"""Authentication: client certificates, bearer tokens, basic authentication, and the
control port's token."""

import base64
import secrets


class Authentication:
    """Mixin of Handler: who sent the request."""

    def authenticate(self):
        """The user name, or None. Any one valid credential is enough, as with the real
        server's union of authenticators."""
        state = self.server.state
        if self.server.control:
            auth = self.headers.get("Authorization", "")
            if secrets.compare_digest(auth.encode(), f"Bearer {state.control_token}".encode()):
                return "control", "control"
            return None, None
        try:
            cert = self.connection.getpeercert()
        except (AttributeError, ValueError):
            cert = None
        if cert:
            cn = ""
            for rdn in cert.get("subject", ()):
                for k, v in rdn:
                    if k == "commonName":
                        cn = v
            return cn or "x509", "x509"
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            token = auth[len("Bearer "):].strip()
            with state.auth_lock:
                for known, user in self.api.tokens.items():
                    if secrets.compare_digest(known.encode(), token.encode()):
                        return user, "token"
        elif auth.startswith("Basic "):
            try:
                user, _, password = base64.b64decode(auth[6:].strip()).decode().partition(":")
            except (ValueError, UnicodeDecodeError):
                return None, None
            with state.auth_lock:
                known = self.api.basic.get(user)
            if known is not None and secrets.compare_digest(known.encode(), password.encode()):
                return user, "basic"
        return None, None
