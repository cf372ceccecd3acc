// What a form class publishes to its layout, in one table: each field and
// handler by name beside the member it names. The reader takes the names
// from it and the form its lookups, so a name is written once. The members
// are reached through generic lambdas, which are only compiled where the
// form class is known: the names can be read without it, and so without
// Windows, which is how the layouts are checked on every build.
#pragma once

#include <string_view>
#include <tuple>

#include "forms/events.h"
#include "forms/form_design.h"

class TImage;

template <typename TAddress>
struct TFieldEntry {
  const char* Name;
  const char* ClassName;
  TAddress Address;  // Address(Form): the field's address in that form
};

template <typename TCall>
struct TMethodEntry {
  const char* Name;
  TCall Call;  // Call(Form, Sender)
};

// Visit(Entry) for each entry of a tuple, in order.
template <typename TEntries, typename TVisit>
void ForEachEntry(const TEntries& Entries, TVisit Visit) {
  std::apply([&](const auto&... Entry) { (Visit(Entry), ...); }, Entries);
}

template <typename TFields, typename TMethods>
struct TPublishedTable {
  TFields Fields;
  TMethods Methods;

  TPublished Names() const {
    TPublished names;
    ForEachEntry(Fields, [&](const auto& Field) {
      names.Fields.push_back({Field.Name, Field.ClassName});
    });
    ForEachEntry(Methods, [&](const auto& Method) { names.Handlers.push_back(Method.Name); });
    return names;
  }

  // The field of that name in Form, or nullptr.
  template <typename TFormClass>
  TImage** FieldAddress(TFormClass& Form, std::string_view Name) const {
    TImage** found = nullptr;
    ForEachEntry(Fields, [&](const auto& Field) {
      if (Name == Field.Name) found = Field.Address(Form);
    });
    return found;
  }

  // The handler of that name, bound to Form, or an empty event.
  template <typename TFormClass>
  TNotifyEvent MethodAddress(TFormClass& Form, std::string_view Name) const {
    TNotifyEvent found;
    ForEachEntry(Methods, [&](const auto& Method) {
      if (Name == Method.Name)
        found = [&Form, Call = Method.Call](TObject* Sender) { Call(Form, Sender); };
    });
    return found;
  }
};
