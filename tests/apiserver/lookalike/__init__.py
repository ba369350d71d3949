"""The test API server (run by ../apiserver.py): a small Kubernetes API server look-alike.

One process, one thread per connection: HTTPS on 127.0.0.1 with a CA, server and client
certificate made per run by the openssl command, client-certificate, bearer-token and basic
authentication, discovery, generic storage of the kinds the addon plugin uses, Status error
bodies worded like the real server's, fault injection, and a switchable simulation of the
platform's controllers. A plain-HTTP loopback control port (guarded by a per-run token) lets
tests seed objects, inject faults and read counters; the same control API is also served under
/_test/ on the HTTPS port for authenticated clients.

Modules, from the bottom up; each imports only modules listed above it:

  kinds            the kinds served
  encoding         JSON as the real server writes it
  errors           Status error bodies
  names            object name rules
  selection        label and field selectors
  patches          merge, strategic merge and JSON patches
  managedfields    metadata.managedFields
  fieldvalidation  the fields a schema does not declare (fieldValidation=Strict)
  storage          the object store and its event log
  faults           injected faults: the rules, and what they do (a mixin of Handler)
  stats            counters and the request log
  discovery        /version, /api, /apis, OpenAPI
  controllers      delayed removals, the namespace controller, settle (a mixin of Api)
  simulation       the simulated platform controllers (a mixin of Api)
  api              Api: the server's state and the resource operations
  auth             authentication (a mixin of Handler)
  routing          the API's paths, and watches (a mixin of Handler)
  control          the control API (a mixin of Handler)
  server           HTTP and TLS: Handler and Server
  certificates     the run's CA, server and client certificates
  main             the command line and the process
"""
