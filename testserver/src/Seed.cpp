// Seed data: users, services, signals and message texts of the server, and the
// demo database that the demo and the tests use.
#include <algorithm>

#include "Store.h"

namespace ts {
namespace {

// Gives the field the zero value of its type as default, so that callers set only what differs.
FieldDef Field(std::string name, ObjSrv::ValueType type) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.defaultValue = ZeroOf(type);
  return f;
}

// Describes five tables and two value lists that are tied together by plain names and numbers:
// base, referencedTable and target repeat a table's name, and valueListId repeats a key of
// valueLists. Nothing in this function checks them, so renaming a table means changing each of
// these places, the seed records and the signals in MakeCatalog.
std::shared_ptr<const Schema> DemoSchema() {
  auto s = std::make_shared<Schema>();
  s->id = "demo";

  TableDef item;
  item.classId = 100;
  item.name = "Item";
  item.flag1 = true;
  {
    FieldDef name = Field("Name", ObjSrv::vtString);
    name.required = true;
    name.unique = true;
    name.text = "Name of the item";
    name.defaultValue = Val::Str("");
    FieldDef code = Field("Code", ObjSrv::vtString);
    code.rootAccess = ObjSrv::amCreate;
    code.secondName = "ItemCode";
    FieldDef created = Field("Created", ObjSrv::vtDateTime);
    created.versionAccess = ObjSrv::amRead;
    FieldDef active = Field("Active", ObjSrv::vtBool);
    active.defaultValue = Val::Bool(true);
    item.fields = {name, code, created, active};
  }

  TableDef product;
  product.classId = 101;
  product.name = "Product";
  // Product builds on Item: its seed records set Name, Code and Created, which are declared there
  // and not here, and ByPrice combines the inherited Name with Product's own Price.
  product.base = "Item";
  product.flag1 = true;
  product.flag4 = true;
  {
    FieldDef category = Field("Category", ObjSrv::vtEnum);
    category.valueListId = 1;
    // The default has to be a code of value list 1, where 1 reads Tools in English. The zero that
    // Field puts in has no entry in that list.
    category.defaultValue = Val::Int(ObjSrv::vtEnum, 1);
    FieldDef supplier = Field("Supplier", ObjSrv::vtFkId);
    supplier.kind = ObjSrv::fkLink;
    supplier.referencedTable = "Supplier";
    FieldDef stock = Field("Stock", ObjSrv::vtInt);
    stock.auxNumber = 7;
    product.fields = {Field("Price", ObjSrv::vtDouble),
                      stock,
                      category,
                      Field("Weight", ObjSrv::vtDouble2),
                      Field("Shelf", ObjSrv::vtDuration),
                      Field("Serial", ObjSrv::vtULong),
                      Field("Barcode", ObjSrv::vtLong),
                      supplier};
    IndexDef byPrice;
    byPrice.name = "ByPrice";
    byPrice.fields = {"Price", "Name"};
    byPrice.text = "Products by price";
    product.indexes = {byPrice};
  }

  TableDef supplier;
  supplier.classId = 102;
  supplier.name = "Supplier";
  supplier.flag2 = true;
  {
    FieldDef name = Field("Name", ObjSrv::vtString);
    name.required = true;
    name.unique = true;
    FieldDef rating = Field("Rating", ObjSrv::vtEnum);
    rating.valueListId = 2;
    rating.defaultValue = Val::Int(ObjSrv::vtEnum, 2);
    supplier.fields = {name, Field("Country", ObjSrv::vtString), rating};
    // An IndexDef serves two purposes. With fields it names key columns, as ByPrice does; with
    // nnLink and target it declares a relation between records, whose pairs are kept as Link
    // values under this name and not in a field of either record.
    IndexDef supplies;
    supplies.name = "Supplies";
    supplies.nnLink = true;
    supplies.target = "Product";
    supplies.text = "Products of a supplier";
    supplier.indexes = {supplies};
  }

  TableDef order;
  order.classId = 103;
  order.name = "Order";
  order.visibility = ObjSrv::cvProtected;
  {
    FieldDef number = Field("Number", ObjSrv::vtInt);
    number.required = true;
    // Unlike Supplier in Product, this reference has the type vtRecId and leaves kind at its
    // default, so the demo schema covers two ways in which a field points to another record.
    FieldDef product = Field("ProductRef", ObjSrv::vtRecId);
    product.referencedTable = "Product";
    order.fields = {number, Field("Customer", ObjSrv::vtString), Field("When", ObjSrv::vtDateTime), product,
                    Field("Quantity", ObjSrv::vtInt)};
    IndexDef byNumber;
    byNumber.name = "ByNumber";
    // Order numbers must not repeat, so SeedOrders continues after the highest number it finds
    // instead of starting at 1.
    byNumber.unique = true;
    byNumber.fields = {"Number"};
    IndexDef lines;
    lines.name = "OrderLines";
    lines.nnLink = true;
    lines.target = "Product";
    order.indexes = {byNumber, lines};
  }

  TableDef special;
  special.classId = 104;
  special.name = "SpecialProduct";
  special.base = "Product";
  special.fields = {Field("Discount", ObjSrv::vtDouble)};

  // The tables are copied here, so a change to one of the local definitions has no effect after
  // this line.
  s->tables = {item, product, supplier, order, special};
  // The keys are the valueListId of the enum fields, then the stored code, then the language. A
  // record with Category 2 thus reads Food in English and Nourriture in French.
  s->valueLists[1] = {{1, {{"en", "Tools"}, {"fr", "Outils"}, {"de", "Werkzeuge"}}},
                      {2, {{"en", "Food"}, {"fr", "Nourriture"}, {"de", "Essen"}}},
                      {3, {{"en", "Toys"}, {"fr", "Jouets"}, {"de", "Spielzeug"}}}};
  s->valueLists[2] = {{1, {{"en", "Low"}, {"fr", "Faible"}, {"de", "Niedrig"}}},
                      {2, {{"en", "Medium"}, {"fr", "Moyen"}, {"de", "Mittel"}}},
                      {3, {{"en", "High"}, {"fr", "Haut"}, {"de", "Hoch"}}}};
  return s;
}

std::shared_ptr<const Schema> EmptySchema() {
  auto s = std::make_shared<Schema>();
  s->id = "empty";
  return s;
}

// Draws a new id at each call, so equal values still make two records. Callers take the id from
// the record and do not assume a number, as the references and links of the demo data show.
RecordData Rec(const std::string& table, std::map<std::string, Val> values) {
  RecordData r;
  r.id = NextRecordId();
  r.table = table;
  r.values = FieldValues(values);
  return r;
}

}  // namespace

// Both schemas are built on the first call, whichever id it asks for, and then shared by their
// databases; C++ makes the initialisation of these statics thread-safe. The pointers are to const,
// so no database can alter the schema of another through them. An unknown id gives a null pointer.
std::shared_ptr<const Schema> SchemaById(const std::string& id) {
  static const auto demo = DemoSchema();
  static const auto empty = EmptySchema();
  if (id == "demo") return demo;
  if (id == "empty") return empty;
  return nullptr;
}

std::shared_ptr<Database> MakeEmptyDatabase(const std::string& name) {
  auto db = std::make_shared<Database>();
  db->name = name;
  // A database without tables still gets a schema object, so db->schema is not null here.
  db->schema = SchemaById("empty");
  return db;
}

// The order of creation follows the references: suppliers, then the products that name them, then
// the orders that name products, and the links last. Each step needs ids that an earlier one
// returned.
std::shared_ptr<Database> MakeDemoDatabase(const std::string& name) {
  auto db = std::make_shared<Database>();
  db->name = name;
  db->schema = SchemaById("demo");
  auto add = [&](RecordData r) {
    // Copied out first, because the record is given away by the move and should not be read
    // afterwards.
    const int32_t id = r.id;
    AddCommitted(*db, std::move(r));
    return id;
  };
  using V = Val;
  const int32_t acme = add(
      Rec("Supplier", {{"Name", V::Str("Acme")}, {"Country", V::Str("US")}, {"Rating", V::Int(ObjSrv::vtEnum, 3)}}));
  const int32_t globex = add(
      Rec("Supplier", {{"Name", V::Str("Globex")}, {"Country", V::Str("FR")}, {"Rating", V::Int(ObjSrv::vtEnum, 1)}}));
  // Derives some values from its arguments, so that tests can predict them: Hammer at 12.5 gets
  // the code P-Hammer and the weight 1.25. Serial is the same for each product, and its 4000000000
  // lies above the signed 32-bit maximum of 2147483647, which shows up any code that treats the
  // field as signed.
  auto product = [&](const char* n, double price, int32_t stock, int32_t cat, int32_t sup) {
    return add(Rec("Product", {{"Name", V::Str(n)},
                               {"Code", V::Str(std::string("P-") + n)},
                               {"Price", V::Dbl(ObjSrv::vtDouble, price)},
                               {"Stock", V::Int(ObjSrv::vtInt, stock)},
                               {"Category", V::Int(ObjSrv::vtEnum, cat)},
                               {"Weight", V::Dbl(ObjSrv::vtDouble2, price / 10)},
                               {"Shelf", V::Int(ObjSrv::vtDuration, 3600)},
                               {"Serial", V::UInt(ObjSrv::vtULong, 4000000000u)},
                               {"Barcode", V::UInt(ObjSrv::vtLong, 123456789u)},
                               {"Created", V::Int(ObjSrv::vtDateTime, 1000000000)},
                               {"Supplier", V::Int(ObjSrv::vtFkId, sup)}}));
  };
  const int32_t hammer = product("Hammer", 12.5, 40, 1, acme);
  const int32_t wrench = product("Wrench", 8.25, 15, 1, acme);
  const int32_t apple = product("Apple", 0.5, 500, 2, globex);
  const int32_t teddy = product("Teddy", 19.99, 3, 3, globex);
  // Written out in full because the product helper fixes the table to Product. Code, Weight,
  // Shelf, Serial, Barcode and Created are left out, so this record also covers fields that were
  // given no value.
  add(Rec("SpecialProduct", {{"Name", V::Str("Gift Box")},
                             {"Price", V::Dbl(ObjSrv::vtDouble, 30)},
                             {"Stock", V::Int(ObjSrv::vtInt, 10)},
                             {"Discount", V::Dbl(ObjSrv::vtDouble, 0.1)},
                             {"Category", V::Int(ObjSrv::vtEnum, 3)},
                             {"Supplier", V::Int(ObjSrv::vtFkId, globex)}}));
  // The one seed record stored directly as an Item, and the one that sets Active. False is the
  // opposite of the schema's default, so it has to be stated.
  add(Rec("Item", {{"Name", V::Str("Misc")}, {"Active", V::Bool(false)}}));
  // ProductRef holds a single product, whereas OrderLines can tie an order to several: order 1
  // refers to the hammer but is linked to both hammer and wrench.
  const int32_t o1 = add(Rec("Order", {{"Number", V::Int(ObjSrv::vtInt, 1)},
                                       {"Customer", V::Str("Smith")},
                                       {"When", V::Int(ObjSrv::vtDateTime, 1100000000)},
                                       {"ProductRef", V::Int(ObjSrv::vtRecId, hammer)},
                                       {"Quantity", V::Int(ObjSrv::vtInt, 2)}}));
  const int32_t o2 = add(Rec("Order", {{"Number", V::Int(ObjSrv::vtInt, 2)},
                                       {"Customer", V::Str("Jones")},
                                       {"When", V::Int(ObjSrv::vtDateTime, 1200000000)},
                                       {"ProductRef", V::Int(ObjSrv::vtRecId, apple)},
                                       {"Quantity", V::Int(ObjSrv::vtInt, 12)}}));
  // A link holds the relation's name, the id on the side that declares it and the id on the target
  // side. Both ids are int32_t, so swapping them would still compile. The links are independent of
  // the Supplier field: Globex is named by three products, Apple, Teddy and Gift Box, but linked
  // to the first two only.
  for (const Link& link : std::vector<Link>{{"Supplies", acme, hammer},
                                            {"Supplies", acme, wrench},
                                            {"Supplies", globex, apple},
                                            {"Supplies", globex, teddy},
                                            {"OrderLines", o1, hammer},
                                            {"OrderLines", o1, wrench},
                                            {"OrderLines", o2, apple}})
    PutLink(*db->committed, link, true);
  return db;
}

// Adds count orders with consecutive numbers and returns the first, so the new ones run from that
// number to it plus count - 1. In a fresh demo database the highest number is 2, so a count of 3
// makes the orders 3, 4 and 5. A count of zero or less adds nothing and still returns the next
// number.
int32_t SeedOrders(Database& db, int32_t count) {
  int32_t number = 0;
  std::vector<int32_t> products;
  ForEachRecordOf(db, *db.committed, "Product", [&](const RecordData& rec) {
    // Keeps only records stored as Product itself, so a SpecialProduct such as Gift Box is not
    // ordered. In a fresh demo database four products remain.
    if (rec.table == "Product") products.push_back(rec.id);
  });
  ForEachRecordOf(db, *db.committed, "Order", [&](const RecordData& rec) {
    const auto it = rec.values.find("Number");
    // An order without a Number is passed over. As number starts at zero, a database without
    // orders begins at 1.
    if (it != rec.values.end()) number = std::max(number, static_cast<int32_t>(it->second.AsNumber()));
  });
  const int32_t first = number + 1;
  static const char* const customers[] = {"Smith", "Jones", "Brown", "Taylor", "Wilson", "Evans", "Walker"};
  // These values come from k without any random source, so tests can compute them. For k = 20 the
  // customer is customers[6], Walker, the quantity is 1 + 3 = 4, and the time lies 20 seconds
  // after that of the first new order.
  for (int32_t k = 0; k < count; ++k) {
    std::map<std::string, Val> values = {{"Number", Val::Int(ObjSrv::vtInt, first + k)},
                                         {"Customer", Val::Str(customers[k % 7])},
                                         {"When", Val::Int(ObjSrv::vtDateTime, 1300000000 + k)},
                                         {"Quantity", Val::Int(ObjSrv::vtInt, 1 + k % 17)}};
    // Without products the orders are still made, only without a ProductRef, and the remainder
    // below never divides by zero. With four products, k = 6 takes index 2, the third one.
    if (!products.empty())
      values["ProductRef"] = Val::Int(ObjSrv::vtRecId, products[static_cast<size_t>(k) % products.size()]);
    AddCommitted(db, Rec("Order", std::move(values)));
  }
  return first;
}

// Builds definitions only; nothing here runs a service or raises a signal. The signals name a
// table and a field of the demo schema as text, so they have no counterpart in the empty schema.
Catalog MakeCatalog() {
  Catalog c;
  c.users = {{"admin", "secret"}, {"guest", "guest"}, {"alice", "wonderland"}};

  // Members that a definition does not set keep the defaults of ServiceDef, so changing a default
  // there also changes the services here that stay silent about it.
  ServiceDef recount;
  recount.name = "RecountStock";
  recount.returnType = ObjSrv::vtInt;
  recount.args = {{"Table", ObjSrv::vtString, true},
                  {"MinStock", ObjSrv::vtInt, false},
                  {"Ids", ObjSrv::vtIdList, false}};
  ServiceDef longJob;
  longJob.name = "LongJob";
  longJob.blocking = false;
  longJob.returnType = ObjSrv::vtString;
  longJob.access2 = true;
  longJob.args = {{"Steps", ObjSrv::vtInt, true}};
  ServiceDef maintenance;
  maintenance.name = "Maintenance";
  maintenance.internal = true;
  maintenance.canExecute = false;
  // A missing result is marked by hasReturn, not by the type alone: Echo carries vtNoType as well,
  // yet it returns a value.
  maintenance.hasReturn = false;
  maintenance.returnType = ObjSrv::vtNoType;
  maintenance.access1 = false;
  // Runs for DurationMs milliseconds of the server's clock; Kill stops it.
  ServiceDef timedJob;
  timedJob.name = "TimedJob";
  timedJob.blocking = false;
  timedJob.returnType = ObjSrv::vtString;
  timedJob.args = {{"DurationMs", ObjSrv::vtInt, true}, {"Result", ObjSrv::vtString, false}};
  // Returns its argument number Which (1 to 13), one argument of every kind.
  ServiceDef echo;
  echo.name = "Echo";
  echo.returnType = ObjSrv::vtNoType;  // the kind of the chosen argument, once started
  // The order matters, because Which counts the arguments behind it: 1 selects RecId, 3 selects
  // Int and 13 selects Double2. A kind inserted in the middle would shift the numbers of those
  // after it.
  echo.args = {{"Which", ObjSrv::vtInt, true},          {"RecId", ObjSrv::vtRecId, false},
               {"Bool", ObjSrv::vtBool, false},         {"Int", ObjSrv::vtInt, false},
               {"Duration", ObjSrv::vtDuration, false}, {"Double", ObjSrv::vtDouble, false},
               {"DateTime", ObjSrv::vtDateTime, false}, {"ULong", ObjSrv::vtULong, false},
               {"Long", ObjSrv::vtLong, false},         {"String", ObjSrv::vtString, false},
               {"Enum", ObjSrv::vtEnum, false},         {"FkId", ObjSrv::vtFkId, false},
               {"Ids", ObjSrv::vtIdList, false},        {"Double2", ObjSrv::vtDouble2, false}};
  c.services = {recount, longJob, maintenance, timedJob, echo};

  SignalDef lowStock;
  lowStock.name = "LowStock";
  lowStock.args = {{"Threshold", ObjSrv::vtInt}};
  lowStock.table = "Product";
  lowStock.field = "Stock";
  SignalDef expensive;
  expensive.name = "PriceAbove";
  expensive.args = {{"Limit", ObjSrv::vtDouble}, {"Note", ObjSrv::vtString}};
  expensive.table = "Product";
  expensive.field = "Price";
  // This signal is about values above its limit, so below is cleared; LowStock leaves it at its
  // default.
  expensive.below = false;
  c.signals = {lowStock, expensive};

  // Assigns the whole set of texts for a code, so a second call with the same code replaces the
  // first. The texts are kept in ASCII: German umlauts are written as ue and the like, and French
  // accents are dropped.
  auto msg = [&](int32_t code, const char* en, const char* fr, const char* de) {
    c.messages[code].texts = {{"en", en}, {"fr", fr}, {"de", de}};
  };
  msg(rc::kBadLogin, "Invalid user name or password.", "Nom d'utilisateur ou mot de passe invalide.",
      "Benutzername oder Kennwort ungueltig.");
  msg(rc::kNoSuchDatabase, "Database %1 not found.", "Base %1 introuvable.", "Datenbank %1 nicht gefunden.");
  msg(rc::kNoSuchTable, "Table %1 not found.", "Table %1 introuvable.", "Tabelle %1 nicht gefunden.");
  msg(rc::kNoSuchField, "Field %1 not found.", "Champ %1 introuvable.", "Feld %1 nicht gefunden.");
  msg(rc::kNoSuchRecord, "Record %1 not found.", "Enregistrement %1 introuvable.", "Satz %1 nicht gefunden.");
  msg(rc::kEndOfCursor, "End of cursor.", "Fin du curseur.", "Ende des Cursors.");
  msg(rc::kCommitFailed, "Commit failed; changes discarded.", "Validation echouee.", "Commit fehlgeschlagen.");
  msg(rc::kCommitRestart, "Commit failed; the transaction stays open.", "Validation echouee; transaction ouverte.",
      "Commit fehlgeschlagen; Transaktion bleibt offen.");
  // The placeholders are numbered, so a translation may reorder them but must keep their meaning:
  // %1 is the field, %2 the table and %3 the record.
  msg(rc::kRequiredField, "Field %1 of %2 (record %3) is required.",
      "Le champ %1 de %2 (enregistrement %3) est obligatoire.", "Feld %1 von %2 (Satz %3) ist Pflicht.");
  msg(rc::kUniqueViolation, "Duplicate key.", "Cle en double.", "Doppelter Schluessel.");
  msg(rc::kBadFileName, "Invalid file name.", "Nom de fichier invalide.", "Ungueltiger Dateiname.");
  msg(rc::kRdbmsUnsupported, "Building from a relational database is not supported.",
      "Construction depuis une base relationnelle non supportee.",
      "Aufbau aus relationaler Datenbank nicht unterstuetzt.");
  msg(rc::kWarnNothingToCommit, "Nothing to commit.", "Rien a valider.", "Nichts zu committen.");
  msg(5001, "Message from %1: %2", "Message de %1 : %2", "Nachricht von %1: %2");
  return c;
}

}  // namespace ts
