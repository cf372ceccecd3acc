// The names TScrnFrm publishes to its layout, the one control field and the
// two handlers, each beside the member it names. Portable, so that the layout
// can be checked without Windows.
#pragma once

#include <tuple>

#include "forms/published.h"

inline constexpr TPublishedTable ScrnFrmPublishedTable{
    std::tuple{
        TFieldEntry{"Image1", "TImage", [](auto& Form) { return &Form.Image1; }},
    },
    std::tuple{
        TMethodEntry{"FormCreate", [](auto& Form, TObject* Sender) { Form.FormCreate(Sender); }},
        TMethodEntry{"Image1Click", [](auto& Form, TObject* Sender) { Form.Image1Click(Sender); }},
    },
};

inline TPublished ScrnFrmPublished() { return ScrnFrmPublishedTable.Names(); }
