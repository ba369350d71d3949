"""The kinds served: group, version, resource names, scope and how each is written."""


class Kind:
    def __init__(self, group, version, kind, plural, namespaced, builtin=False, status=False,
                 short_names=(), fields=(), name_rule="subdomain"):
        self.group = group
        self.version = version
        self.kind = kind
        self.plural = plural
        self.namespaced = namespaced
        self.builtin = builtin        # struct-ordered JSON, lists without item kinds
        self.status = status          # has a status subresource
        self.short_names = list(short_names)
        self.fields = list(fields)    # field order after metadata for built-ins
        self.name_rule = name_rule

    @property
    def api_version(self):
        return self.version if not self.group else self.group + "/" + self.version

    @property
    def group_resource(self):
        return self.plural if not self.group else self.plural + "." + self.group

    @property
    def group_kind(self):
        return self.kind if not self.group else self.kind + "." + self.group

    @property
    def is_custom(self):
        return not self.builtin

    # Built-in kinds in this set accept an update without resourceVersion (last writer wins);
    # custom resources insist on one.
    @property
    def unconditional_update(self):
        return self.builtin


def make_kinds(addon_group):
    kinds = [
        Kind("", "v1", "Namespace", "namespaces", False, builtin=True, status=True,
             short_names=["ns"], fields=["spec", "status"], name_rule="label"),
        Kind("", "v1", "ConfigMap", "configmaps", True, builtin=True, short_names=["cm"],
             fields=["immutable", "data", "binaryData"]),
        Kind("", "v1", "Secret", "secrets", True, builtin=True,
             fields=["immutable", "data", "stringData", "type"]),
        Kind("", "v1", "ServiceAccount", "serviceaccounts", True, builtin=True,
             short_names=["sa"],
             fields=["secrets", "imagePullSecrets", "automountServiceAccountToken"]),
        Kind("rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", False,
             builtin=True, fields=["rules", "aggregationRule"], name_rule="path"),
        Kind("rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings",
             False, builtin=True, fields=["subjects", "roleRef"], name_rule="path"),
        Kind("cluster.x-k8s.io", "v1beta2", "Cluster", "clusters", True, status=True,
             short_names=["cl"]),
        Kind("packaging.carvel.dev", "v1alpha1", "PackageInstall", "packageinstalls", True,
             status=True, short_names=["pkgi"]),
        Kind("data.packaging.carvel.dev", "v1alpha1", "Package", "packages", True,
             short_names=["pkg"]),
    ]
    for kind, plural, status in [
            ("Addon", "addons", False),
            ("AddonRelease", "addonreleases", False),
            ("AddonConfigDefinition", "addonconfigdefinitions", False),
            ("AddonInstall", "addoninstalls", True),
            ("AddonConfig", "addonconfigs", True),
            ("ClusterAddon", "clusteraddons", True),
            ("AddonRepository", "addonrepositories", True),
            ("AddonRepositoryInstall", "addonrepositoryinstalls", True),
            ("CertificateExport", "certificateexports", True),
            ("ConfigExport", "configexports", True),
            ("ServiceAccountExport", "serviceaccountexports", True)]:
        kinds.append(Kind(addon_group, "v1alpha1", kind, plural, True, status=status))
    return kinds


# Groups served by the API server itself rather than by custom resource definitions.
BUILTIN_GROUPS = ("", "rbac.authorization.k8s.io")
