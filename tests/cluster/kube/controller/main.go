// Command addon-test-controller plays the platform's controllers and kapp-controller against a
// test kube-apiserver, the way the platform does on a management cluster, only much smaller:
//
//   - an AddonInstall gets the finalizer "<group>/addoninstall", the condition Reconciled and its
//     available release, and yields one ClusterAddon per Cluster API Cluster of its namespace that
//     its selectors match, named "<cluster>-<addon>", with the condition Ready,
//     activeAddonInstall, releaseRef and addonConfigName set through the status subresource;
//   - a deleted AddonInstall first deletes its ClusterAddons, then drops its finalizer;
//     ClusterAddons carry the finalizer "<group>/clusteraddon", dropped when they are deleted;
//   - AddonConfigs, AddonRepositories and AddonRepositoryInstalls become Ready;
//   - a PackageInstall gets kapp-controller's finalizer and the condition ReconcileSucceeded; when
//     it is deleted, a line "PackageInstall NS/NAME deleted (noopDelete=BOOL)" is appended to the
//     ConfigMap "addon-test-controller-events" of its namespace and the finalizer goes.
//
// Annotations switch the behaviour per object (on a ClusterAddon, or on the Cluster its
// ClusterAddons are made for, so that a test can set them before the program creates anything):
//
//	test.addon.dev/ready: "False"       the ClusterAddon stays NotReady
//	test.addon.dev/message: TEXT        ... with this message on its Ready condition
//	test.addon.dev/deletion-delay: 3s   deleting the ClusterAddon (or the AddonInstall, the
//	                                    PackageInstall) completes only this long after it began
//	test.addon.dev/reconcile: Failed    a PackageInstall reports ReconcileFailed
package main

import (
	"bytes"
	"context"
	"encoding/json"
	"flag"
	"fmt"
	"log"
	"os"
	"os/signal"
	"regexp"
	"sort"
	"strconv"
	"strings"
	"sync"
	"syscall"
	"time"

	apierrors "k8s.io/apimachinery/pkg/api/errors"
	metav1 "k8s.io/apimachinery/pkg/apis/meta/v1"
	"k8s.io/apimachinery/pkg/apis/meta/v1/unstructured"
	"k8s.io/apimachinery/pkg/labels"
	"k8s.io/apimachinery/pkg/runtime/schema"
	"k8s.io/apimachinery/pkg/types"
	"k8s.io/client-go/dynamic"
	"k8s.io/client-go/dynamic/dynamicinformer"
	"k8s.io/client-go/tools/cache"
	"k8s.io/client-go/tools/clientcmd"
)

const (
	publicNamespace  = "halvex-system-ruvo-public"
	clusterNameLabel = "cluster.x-k8s.io/cluster-name"
	kappFinalizer    = "finalizers.packageinstall.packaging.carvel.dev/delete"
	switchPrefix     = "test.addon.dev/"
	eventsConfigMap  = "addon-test-controller-events"
)

type controller struct {
	client dynamic.Interface
	group  string
	gvr    map[string]schema.GroupVersionResource
	lister map[string]cache.GenericLister

	trigger chan struct{}
	mu      sync.Mutex
	timers  map[string]bool
}

func main() {
	kubeconfig := flag.String("kubeconfig", "", "kubeconfig of the test server")
	group := flag.String("group", "", "API group of the addon kinds")
	readyFile := flag.String("ready-file", "", "file written once the caches are filled")
	flag.Parse()
	if *kubeconfig == "" || *group == "" {
		log.Fatal("--kubeconfig and --group are required")
	}
	config, err := clientcmd.BuildConfigFromFlags("", *kubeconfig)
	if err != nil {
		log.Fatalf("kubeconfig: %v", err)
	}
	config.QPS, config.Burst = 200, 400
	config.UserAgent = "addon-test-controller"
	client, err := dynamic.NewForConfig(config)
	if err != nil {
		log.Fatalf("client: %v", err)
	}

	addon := func(resource string) schema.GroupVersionResource {
		return schema.GroupVersionResource{Group: *group, Version: "v1alpha1", Resource: resource}
	}
	c := &controller{
		client: client,
		group:  *group,
		gvr: map[string]schema.GroupVersionResource{
			"addoninstalls":           addon("addoninstalls"),
			"clusteraddons":           addon("clusteraddons"),
			"addonreleases":           addon("addonreleases"),
			"addonconfigs":            addon("addonconfigs"),
			"addonrepositories":       addon("addonrepositories"),
			"addonrepositoryinstalls": addon("addonrepositoryinstalls"),
			"clusters":                {Group: "cluster.x-k8s.io", Version: "v1beta2", Resource: "clusters"},
			"packageinstalls":         {Group: "packaging.carvel.dev", Version: "v1alpha1", Resource: "packageinstalls"},
		},
		lister:  map[string]cache.GenericLister{},
		trigger: make(chan struct{}, 1),
		timers:  map[string]bool{},
	}

	ctx, cancel := signal.NotifyContext(context.Background(), syscall.SIGTERM, syscall.SIGINT)
	defer cancel()
	factory := dynamicinformer.NewDynamicSharedInformerFactory(client, 0)
	for name, gvr := range c.gvr {
		informer := factory.ForResource(gvr)
		c.lister[name] = informer.Lister()
		_, _ = informer.Informer().AddEventHandler(cache.ResourceEventHandlerFuncs{
			AddFunc:    func(any) { c.kick() },
			UpdateFunc: func(any, any) { c.kick() },
			DeleteFunc: func(any) { c.kick() },
		})
	}
	factory.Start(ctx.Done())
	for gvr, ok := range factory.WaitForCacheSync(ctx.Done()) {
		if !ok {
			log.Fatalf("cache of %s not filled", gvr)
		}
	}
	if *readyFile != "" {
		if err := os.WriteFile(*readyFile, []byte("ready\n"), 0o644); err != nil {
			log.Fatalf("ready file: %v", err)
		}
	}
	log.Printf("controller ready for group %s", *group)

	// A full pass over every object on each change (and every few seconds): the test cluster
	// holds few objects, and a pass that misses nothing is simpler than per-object queues.
	tick := time.NewTicker(3 * time.Second)
	defer tick.Stop()
	for {
		select {
		case <-ctx.Done():
			return
		case <-c.trigger:
		case <-tick.C:
		}
		if err := c.pass(ctx); err != nil {
			log.Printf("pass: %v", err)
			c.kickAfter("retry", 200*time.Millisecond)
		}
	}
}

func (c *controller) kick() {
	select {
	case c.trigger <- struct{}{}:
	default:
	}
}

// kickAfter runs a pass after d, once per key until it has fired.
func (c *controller) kickAfter(key string, d time.Duration) {
	c.mu.Lock()
	defer c.mu.Unlock()
	if c.timers[key] {
		return
	}
	c.timers[key] = true
	time.AfterFunc(d, func() {
		c.mu.Lock()
		delete(c.timers, key)
		c.mu.Unlock()
		c.kick()
	})
}

func (c *controller) list(name string) []*unstructured.Unstructured {
	objects, err := c.lister[name].List(labels.Everything())
	if err != nil {
		log.Printf("list %s: %v", name, err)
		return nil
	}
	out := make([]*unstructured.Unstructured, 0, len(objects))
	for _, o := range objects {
		out = append(out, o.(*unstructured.Unstructured).DeepCopy())
	}
	sort.Slice(out, func(i, j int) bool {
		return out[i].GetNamespace()+"/"+out[i].GetName() < out[j].GetNamespace()+"/"+out[j].GetName()
	})
	return out
}

func (c *controller) pass(ctx context.Context) error {
	var errs []string
	note := func(err error) {
		if err != nil && !apierrors.IsNotFound(err) && !apierrors.IsConflict(err) {
			errs = append(errs, err.Error())
		} else if err != nil {
			c.kickAfter("retry", 200*time.Millisecond)
		}
	}
	for _, install := range c.list("addoninstalls") {
		note(c.reconcileInstall(ctx, install))
	}
	for _, ca := range c.list("clusteraddons") {
		note(c.reconcileClusterAddonDeletion(ctx, ca))
	}
	for _, name := range []string{"addonconfigs", "addonrepositories", "addonrepositoryinstalls"} {
		for _, obj := range c.list(name) {
			note(c.markReady(ctx, name, obj))
		}
	}
	for _, pkgi := range c.list("packageinstalls") {
		note(c.reconcilePackageInstall(ctx, pkgi))
	}
	if len(errs) > 0 {
		return fmt.Errorf("%s", strings.Join(errs, "; "))
	}
	return nil
}

// ---------------------------------------------------------------------------------------------
// AddonInstall and ClusterAddon

func (c *controller) reconcileInstall(ctx context.Context, install *unstructured.Unstructured) error {
	ns, name := install.GetNamespace(), install.GetName()
	finalizer := c.group + "/addoninstall"
	if install.GetDeletionTimestamp() != nil {
		if !hasString(install.GetFinalizers(), finalizer) {
			return nil
		}
		// Its ClusterAddons go first; the install itself only once they are gone.
		left := false
		for _, ca := range c.list("clusteraddons") {
			ref, _, _ := unstructured.NestedStringMap(ca.Object, "status", "activeAddonInstall")
			if ca.GetNamespace() != ns || ref["name"] != name {
				continue
			}
			left = true
			if ca.GetDeletionTimestamp() == nil {
				log.Printf("ClusterAddon %s/%s deleted with its AddonInstall", ns, ca.GetName())
				if err := c.resource("clusteraddons", ns).Delete(ctx, ca.GetName(), metav1.DeleteOptions{}); err != nil {
					return err
				}
			}
		}
		if left || !c.delayOver(install, "addoninstall/"+ns+"/"+name, c.annotationsOfClusters(install)) {
			return nil
		}
		return c.dropFinalizer(ctx, "addoninstalls", install, finalizer)
	}
	if !hasString(install.GetFinalizers(), finalizer) {
		return c.addFinalizer(ctx, "addoninstalls", install, finalizer)
	}

	addon, _, _ := unstructured.NestedString(install.Object, "spec", "addonRef", "name")
	release := c.findRelease(install, addon)
	status, _, _ := unstructured.NestedMap(install.Object, "status")
	if status == nil {
		status = map[string]any{}
	}
	conditionStatus, reason, message := "True", "Reconciled", ""
	if release == nil {
		conditionStatus, reason, message = "False", "ReleaseNotFound", "no AddonRelease found for addon "+addon
	}
	status["conditions"] = []any{condition("Reconciled", conditionStatus, reason, message, install.GetGeneration(), status["conditions"])}
	if release != nil {
		status["availableAddonReleases"] = []any{map[string]any{
			"name": release.GetName(), "namespace": release.GetNamespace(), "observedGeneration": release.GetGeneration(),
		}}
	} else {
		delete(status, "availableAddonReleases")
	}
	if err := c.writeStatus(ctx, "addoninstalls", install, status); err != nil {
		return err
	}

	for _, cluster := range c.matchingClusters(install) {
		if err := c.ensureClusterAddon(ctx, install, cluster, addon, release, message); err != nil {
			return err
		}
	}
	return nil
}

func (c *controller) matchingClusters(install *unstructured.Unstructured) []*unstructured.Unstructured {
	selectors, _, _ := unstructured.NestedSlice(install.Object, "spec", "clusters")
	var out []*unstructured.Unstructured
	for _, cluster := range c.list("clusters") {
		if cluster.GetNamespace() != install.GetNamespace() || cluster.GetDeletionTimestamp() != nil {
			continue
		}
		labels := cluster.GetLabels()
		if labels == nil {
			labels = map[string]string{}
		}
		if _, ok := labels[clusterNameLabel]; !ok {
			labels[clusterNameLabel] = cluster.GetName()
		}
		for _, s := range selectors {
			selector, _ := s.(map[string]any)["selector"].(map[string]any)
			if selectorMatches(selector, labels) {
				out = append(out, cluster)
				break
			}
		}
	}
	return out
}

func (c *controller) ensureClusterAddon(ctx context.Context, install, cluster *unstructured.Unstructured, addon string,
	release *unstructured.Unstructured, releaseMessage string) error {
	ns, clusterName := install.GetNamespace(), cluster.GetName()
	name := clusterName + "-" + addon
	spec := map[string]any{"clusterName": clusterName, "addonRef": map[string]any{"name": addon}}
	if paused, _, _ := unstructured.NestedBool(install.Object, "spec", "paused"); paused {
		spec["paused"] = true
	}
	existing, err := c.lister["clusteraddons"].ByNamespace(ns).Get(name)
	var ca *unstructured.Unstructured
	switch {
	case apierrors.IsNotFound(err):
		ca = &unstructured.Unstructured{Object: map[string]any{
			"apiVersion": c.group + "/v1alpha1",
			"kind":       "ClusterAddon",
			"metadata": map[string]any{
				"name": name, "namespace": ns,
				"finalizers": []any{c.group + "/clusteraddon"},
			},
			"spec": spec,
		}}
		created, err := c.resource("clusteraddons", ns).Create(ctx, ca, metav1.CreateOptions{})
		if err != nil {
			return err
		}
		log.Printf("ClusterAddon %s/%s created for AddonInstall %s/%s", ns, name, ns, install.GetName())
		ca = created
	case err != nil:
		return err
	default:
		ca = existing.(*unstructured.Unstructured).DeepCopy()
		if ca.GetDeletionTimestamp() != nil {
			return nil
		}
		if old, _, _ := unstructured.NestedMap(ca.Object, "spec"); !equalJSON(old, spec) {
			ca.Object["spec"] = spec
			updated, err := c.resource("clusteraddons", ns).Update(ctx, ca, metav1.UpdateOptions{})
			if err != nil {
				return err
			}
			ca = updated
		}
	}

	switches := mergedSwitches(cluster.GetAnnotations(), ca.GetAnnotations())
	status, _, _ := unstructured.NestedMap(ca.Object, "status")
	if status == nil {
		status = map[string]any{}
	}
	var ready map[string]any
	switch {
	case release == nil:
		ready = condition("Ready", "False", "ReleaseNotFound", releaseMessage, ca.GetGeneration(), status["conditions"])
	case switches["ready"] != "" && switches["ready"] != "True":
		ready = condition("Ready", switches["ready"], "NotReady", switches["message"], ca.GetGeneration(), status["conditions"])
	default:
		ready = condition("Ready", "True", "Ready", switches["message"], ca.GetGeneration(), status["conditions"])
	}
	status["conditions"] = []any{ready}
	status["activeAddonInstall"] = map[string]any{"name": install.GetName(), "namespace": ns}
	if release != nil {
		status["releaseRef"] = map[string]any{"name": release.GetName(), "namespace": release.GetNamespace()}
	} else {
		delete(status, "releaseRef")
	}
	if template, _, _ := unstructured.NestedString(install.Object, "spec", "addonConfigNameTemplate"); template != "" {
		status["addonConfigName"] = template
	} else {
		delete(status, "addonConfigName")
	}
	return c.writeStatus(ctx, "clusteraddons", ca, status)
}

func (c *controller) reconcileClusterAddonDeletion(ctx context.Context, ca *unstructured.Unstructured) error {
	finalizer := c.group + "/clusteraddon"
	if ca.GetDeletionTimestamp() == nil || !hasString(ca.GetFinalizers(), finalizer) {
		// A ClusterAddon lives as long as its active install.
		if ca.GetDeletionTimestamp() == nil {
			ref, found, _ := unstructured.NestedStringMap(ca.Object, "status", "activeAddonInstall")
			if found && ref["name"] != "" {
				if _, err := c.lister["addoninstalls"].ByNamespace(ca.GetNamespace()).Get(ref["name"]); apierrors.IsNotFound(err) {
					log.Printf("ClusterAddon %s/%s deleted: its AddonInstall is gone", ca.GetNamespace(), ca.GetName())
					return c.resource("clusteraddons", ca.GetNamespace()).Delete(ctx, ca.GetName(), metav1.DeleteOptions{})
				}
			}
		}
		return nil
	}
	clusterName, _, _ := unstructured.NestedString(ca.Object, "spec", "clusterName")
	var clusterAnnotations map[string]string
	if obj, err := c.lister["clusters"].ByNamespace(ca.GetNamespace()).Get(clusterName); err == nil {
		clusterAnnotations = obj.(*unstructured.Unstructured).GetAnnotations()
	}
	if !c.delayOver(ca, "clusteraddon/"+ca.GetNamespace()+"/"+ca.GetName(), mergedSwitches(clusterAnnotations, ca.GetAnnotations())) {
		return nil
	}
	log.Printf("ClusterAddon %s/%s removed", ca.GetNamespace(), ca.GetName())
	return c.dropFinalizer(ctx, "clusteraddons", ca, finalizer)
}

// annotationsOfClusters: the switches of the Clusters an install targets (for its deletion delay).
func (c *controller) annotationsOfClusters(install *unstructured.Unstructured) map[string]string {
	var all []map[string]string
	for _, cluster := range c.matchingClusters(install) {
		all = append(all, cluster.GetAnnotations())
	}
	return mergedSwitches(append(all, install.GetAnnotations())...)
}

func (c *controller) findRelease(install *unstructured.Unstructured, addon string) *unstructured.Unstructured {
	filter, _, _ := unstructured.NestedMap(install.Object, "spec", "releaseFilter")
	if ref, ok := filter["ref"].(map[string]any); ok && ref["name"] != nil {
		ns, _ := ref["namespace"].(string)
		if ns == "" {
			ns = publicNamespace
		}
		obj, err := c.lister["addonreleases"].ByNamespace(ns).Get(fmt.Sprint(ref["name"]))
		if err != nil {
			return nil
		}
		return obj.(*unstructured.Unstructured)
	}
	var best *unstructured.Unstructured
	selector, _ := filter["selector"].(map[string]any)
	for _, r := range c.list("addonreleases") {
		if name, _, _ := unstructured.NestedString(r.Object, "spec", "addonRef", "name"); name != addon {
			continue
		}
		if selector != nil && !selectorMatches(selector, r.GetLabels()) {
			continue
		}
		if best == nil || versionLess(releaseVersion(best), releaseVersion(r)) {
			best = r
		}
	}
	return best
}

func releaseVersion(r *unstructured.Unstructured) string {
	v, _, _ := unstructured.NestedString(r.Object, "spec", "version")
	return v
}

var versionParts = regexp.MustCompile(`[.+-]`)

func versionLess(a, b string) bool {
	pa, pb := versionParts.Split(strings.TrimPrefix(a, "v"), -1), versionParts.Split(strings.TrimPrefix(b, "v"), -1)
	for i := 0; i < len(pa) && i < len(pb); i++ {
		na, ea := strconv.Atoi(pa[i])
		nb, eb := strconv.Atoi(pb[i])
		switch {
		case ea == nil && eb == nil && na != nb:
			return na < nb
		case ea == nil && eb != nil:
			return true
		case ea != nil && eb == nil:
			return false
		case ea != nil && eb != nil && pa[i] != pb[i]:
			return pa[i] < pb[i]
		}
	}
	return len(pa) < len(pb)
}

func selectorMatches(selector map[string]any, labels map[string]string) bool {
	if selector == nil {
		return false
	}
	matchLabels, _ := selector["matchLabels"].(map[string]any)
	for k, v := range matchLabels {
		if labels[k] != fmt.Sprint(v) {
			return false
		}
	}
	expressions, _ := selector["matchExpressions"].([]any)
	for _, e := range expressions {
		expr, _ := e.(map[string]any)
		key := fmt.Sprint(expr["key"])
		value, has := labels[key]
		var values []string
		if vs, ok := expr["values"].([]any); ok {
			for _, v := range vs {
				values = append(values, fmt.Sprint(v))
			}
		}
		switch expr["operator"] {
		case "In":
			if !has || !hasString(values, value) {
				return false
			}
		case "NotIn":
			if has && hasString(values, value) {
				return false
			}
		case "Exists":
			if !has {
				return false
			}
		case "DoesNotExist":
			if has {
				return false
			}
		}
	}
	return len(matchLabels) > 0 || len(expressions) > 0
}

// ---------------------------------------------------------------------------------------------
// AddonConfig, AddonRepository, AddonRepositoryInstall

func (c *controller) markReady(ctx context.Context, resource string, obj *unstructured.Unstructured) error {
	if obj.GetDeletionTimestamp() != nil {
		return nil
	}
	status, _, _ := unstructured.NestedMap(obj.Object, "status")
	if status == nil {
		status = map[string]any{}
	}
	conditions, _ := status["conditions"].([]any)
	var rest []any
	for _, cond := range conditions {
		if m, ok := cond.(map[string]any); ok && m["type"] == "Ready" {
			if g, ok := m["observedGeneration"].(int64); ok && g == obj.GetGeneration() {
				return nil
			}
			continue
		}
		rest = append(rest, cond)
	}
	status["conditions"] = append([]any{condition("Ready", "True", "Ready", "", obj.GetGeneration(), conditions)}, rest...)
	if resource == "addonconfigs" {
		status["observedGeneration"] = obj.GetGeneration()
	}
	return c.writeStatus(ctx, resource, obj, status)
}

// ---------------------------------------------------------------------------------------------
// PackageInstall

func (c *controller) reconcilePackageInstall(ctx context.Context, pkgi *unstructured.Unstructured) error {
	ns, name := pkgi.GetNamespace(), pkgi.GetName()
	if pkgi.GetDeletionTimestamp() != nil {
		if !hasString(pkgi.GetFinalizers(), kappFinalizer) ||
			!c.delayOver(pkgi, "packageinstall/"+ns+"/"+name, mergedSwitches(pkgi.GetAnnotations(), nil)) {
			return nil
		}
		noop, _, _ := unstructured.NestedBool(pkgi.Object, "spec", "noopDelete")
		if err := c.recordEvent(ctx, ns, fmt.Sprintf("PackageInstall %s/%s deleted (noopDelete=%t)", ns, name, noop)); err != nil {
			return err
		}
		return c.dropFinalizer(ctx, "packageinstalls", pkgi, kappFinalizer)
	}
	if !hasString(pkgi.GetFinalizers(), kappFinalizer) {
		return c.addFinalizer(ctx, "packageinstalls", pkgi, kappFinalizer)
	}
	version, _, _ := unstructured.NestedString(pkgi.Object, "spec", "packageRef", "versionSelection", "constraints")
	status, _, _ := unstructured.NestedMap(pkgi.Object, "status")
	if status == nil {
		status = map[string]any{}
	}
	if mergedSwitches(pkgi.GetAnnotations(), nil)["reconcile"] == "Failed" {
		status["conditions"] = []any{map[string]any{"type": "ReconcileFailed", "status": "True", "message": "reconcile failed by request"}}
		status["friendlyDescription"] = "Reconcile failed: reconcile failed by request"
	} else {
		status["conditions"] = []any{map[string]any{"type": "ReconcileSucceeded", "status": "True"}}
		status["friendlyDescription"] = "Reconcile succeeded"
	}
	status["observedGeneration"] = pkgi.GetGeneration()
	status["version"] = version
	status["lastAttemptedVersion"] = version
	return c.writeStatus(ctx, "packageinstalls", pkgi, status)
}

func (c *controller) recordEvent(ctx context.Context, ns, line string) error {
	configMaps := c.client.Resource(schema.GroupVersionResource{Version: "v1", Resource: "configmaps"}).Namespace(ns)
	current, err := configMaps.Get(ctx, eventsConfigMap, metav1.GetOptions{})
	if apierrors.IsNotFound(err) {
		_, err = configMaps.Create(ctx, &unstructured.Unstructured{Object: map[string]any{
			"apiVersion": "v1", "kind": "ConfigMap",
			"metadata": map[string]any{"name": eventsConfigMap, "namespace": ns},
			"data":     map[string]any{"events": line + "\n"},
		}}, metav1.CreateOptions{})
		return err
	}
	if err != nil {
		return err
	}
	events, _, _ := unstructured.NestedString(current.Object, "data", "events")
	if err := unstructured.SetNestedField(current.Object, events+line+"\n", "data", "events"); err != nil {
		return err
	}
	_, err = configMaps.Update(ctx, current, metav1.UpdateOptions{})
	return err
}

// ---------------------------------------------------------------------------------------------
// Helpers

func (c *controller) resource(name, ns string) dynamic.ResourceInterface {
	return c.client.Resource(c.gvr[name]).Namespace(ns)
}

// writeStatus sends status through the status subresource when it differs from the stored one.
func (c *controller) writeStatus(ctx context.Context, resource string, obj *unstructured.Unstructured, status map[string]any) error {
	if old, _, _ := unstructured.NestedMap(obj.Object, "status"); equalJSON(old, status) {
		return nil
	}
	updated := obj.DeepCopy()
	updated.Object["status"] = status
	_, err := c.resource(resource, obj.GetNamespace()).UpdateStatus(ctx, updated, metav1.UpdateOptions{})
	return err
}

func (c *controller) addFinalizer(ctx context.Context, resource string, obj *unstructured.Unstructured, finalizer string) error {
	return c.patchFinalizers(ctx, resource, obj, append(obj.GetFinalizers(), finalizer))
}

func (c *controller) dropFinalizer(ctx context.Context, resource string, obj *unstructured.Unstructured, finalizer string) error {
	var kept []string
	for _, f := range obj.GetFinalizers() {
		if f != finalizer {
			kept = append(kept, f)
		}
	}
	return c.patchFinalizers(ctx, resource, obj, kept)
}

// patchFinalizers replaces the finalizer list, guarded by the resource version that was read.
func (c *controller) patchFinalizers(ctx context.Context, resource string, obj *unstructured.Unstructured, finalizers []string) error {
	list := []any{}
	for _, f := range finalizers {
		list = append(list, f)
	}
	patch := map[string]any{"metadata": map[string]any{"finalizers": list, "resourceVersion": obj.GetResourceVersion()}}
	body, err := json.Marshal(patch)
	if err != nil {
		return err
	}
	_, err = c.resource(resource, obj.GetNamespace()).Patch(ctx, obj.GetName(), types.MergePatchType, body, metav1.PatchOptions{})
	return err
}

// delayOver is true once the deletion of obj began at least the switch deletion-delay ago;
// before that it arranges a pass for the moment the delay ends.
func (c *controller) delayOver(obj *unstructured.Unstructured, key string, switches map[string]string) bool {
	text := switches["deletion-delay"]
	if text == "" {
		return true
	}
	delay, err := time.ParseDuration(text)
	if err != nil {
		log.Printf("%s: bad deletion-delay %q: %v", key, text, err)
		return true
	}
	left := time.Until(obj.GetDeletionTimestamp().Add(delay))
	if left <= 0 {
		return true
	}
	c.kickAfter(key, left+50*time.Millisecond)
	return false
}

// mergedSwitches: the test switches among annotations, later maps winning.
func mergedSwitches(maps ...map[string]string) map[string]string {
	out := map[string]string{}
	for _, m := range maps {
		for k, v := range m {
			if name, ok := strings.CutPrefix(k, switchPrefix); ok {
				out[name] = v
			}
		}
	}
	return out
}

// condition keeps the transition time of an unchanged previous condition of the same type.
func condition(kind, status, reason, message string, generation int64, previous any) map[string]any {
	when := time.Now().UTC().Format(time.RFC3339)
	if list, ok := previous.([]any); ok {
		for _, p := range list {
			m, _ := p.(map[string]any)
			if m["type"] == kind && m["status"] == status && m["reason"] == reason && text(m["message"]) == message {
				if t, ok := m["lastTransitionTime"].(string); ok {
					when = t
				}
			}
		}
	}
	out := map[string]any{
		"type": kind, "status": status, "reason": reason, "lastTransitionTime": when,
		"observedGeneration": generation,
	}
	if message != "" {
		out["message"] = message
	}
	return out
}

func hasString(list []string, s string) bool {
	for _, x := range list {
		if x == s {
			return true
		}
	}
	return false
}

func text(v any) string {
	s, _ := v.(string)
	return s
}

// equalJSON compares two JSON-like values by their encoded form (map keys are sorted).
func equalJSON(a, b any) bool {
	ja, errA := json.Marshal(a)
	jb, errB := json.Marshal(b)
	return errA == nil && errB == nil && bytes.Equal(ja, jb)
}
