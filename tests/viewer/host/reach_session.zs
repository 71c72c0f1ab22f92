// A leak hunt that ends in a scan, for the page's reach: three visits to a shop, a mark after each.
// A visit leaves a tooltip taken out of the simulation (lost: nothing points to it), a price list
// whose address the script keeps only as text (lost) and a loot bag (a named object: the engine's
// dictionary holds it). $plainPage is written before the scan, $pageFile, $registryFile after it.
$Zelvin_stack_depth = 8;
$visit = "$prices = allocDeep(72); new ScriptObject(ShopTip) { class = Tooltip; }; removeObject(ShopTip); new ScriptObject(Loot) { class = LootBag; };";
objectJournal(true);
eval($visit);
objectRegistryMark("after visit 1");
eval($visit);
objectRegistryMark("after visit 2");
eval($visit);
objectRegistryMark("after visit 3");
objectJournal(false);
echo("plain=", objectViewerSave($plainPage));
wipeStack();   // the host's own stale stack slots (see host/builtins/planted.cpp)
objectRegistryScan(0);
echo("registry=", objectRegistrySave($registryFile));
echo("page=", objectViewerSave($pageFile));
