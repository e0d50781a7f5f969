import QtQuick
import QtTest
import Mivo.Data
import Mivo.Library

Item {
    id: root
    width: 900; height: 700

    Component { id: sheetComponent; SmartCollectionSheet {} }
    Component { id: exploreComponent; ExploreView { width: 900; height: 700 } }
    Component { id: categoryComponent; CategoryDetailView { categoryType: "Book"; categoryCount: 3 } }
    Component { id: libraryRowComponent; LibraryResourceRow {} }
    Component { id: categoryRowComponent; CategoryItemRow {} }
    Component { id: inspectorRowComponent; InspectorResourceRow {} }

    TestCase {
        name: "SmartCollectionSheet"
        when: windowShown

        function test_rules_and_live_count() {
            verify(Seed.ready)
            const sheet = createTemporaryObject(sheetComponent, root)
            const editor = sheet.editor
            compare(editor.ruleCount, 1)
            compare(editor.rules[0].value, "Travel")
            compare(editor.previewText, "2 bookmarks match")
            verify(!editor.canCreate)
            verify(findChild(sheet, "createButton").opacity < 1)
            verify(!findChild(sheet, "removeRuleButton").visible)

            mouseClick(findChild(sheet, "addRuleButton"))
            compare(editor.ruleCount, 2)
            compare(editor.fieldTitles[editor.rules[1].fieldIndex], "Tag")
            compare(editor.operatorTitles[editor.rules[1].operatorIndex], "contains")
            compare(editor.previewText, "0 bookmarks match")
            editor.setRuleValue(1, "WALK")
            compare(editor.previewText, "1 bookmark match")
            editor.setRuleField(0, 3)  // Title keeps equals and Travel
            compare(editor.rules[0].operatorIndex, 0)
            compare(editor.rules[0].value, "Travel")
            compare(editor.previewText, "0 bookmarks match")
            editor.removeRule(0)
            compare(editor.ruleCount, 1)
            compare(editor.previewText, "1 bookmark match")
            editor.removeRule(0)  // the last rule stays
            compare(editor.ruleCount, 1)

            editor.name = " "
            verify(editor.canCreate)
        }

        function test_typed_value_is_saved() {
            const sheet = createTemporaryObject(sheetComponent, root)
            const editor = sheet.editor
            const field = findChild(sheet, "valueField")
            field.forceActiveFocus()
            field.selectAll()
            for (const c of "walks") keyClick(c)
            verify(field.activeFocus)
            compare(field.text, "walks")
            compare(editor.rules[0].value, "walks")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Home)
            keyClick("s")
            compare(editor.rules[0].value, "swalk")
            findChild(sheet, "nameField").forceActiveFocus()
            for (const c of "Walks") keyClick(c)
            mouseClick(findChild(sheet, "createButton"))
            verify(Seed.storedRuleValues().split("|").includes("swalk"))
        }
    }

    TestCase {
        name: "CategorySearch"
        when: windowShown

        function test_search_names_and_subtitles() {
            const page = createTemporaryObject(categoryComponent, root)
            tryCompare(page.model, "itemCount", 3, 15000)
            compare(page.model.rows.length, 3)
            const field = findChild(page, "searchField")
            verify(field.visible)
            field.forceActiveFocus()
            keyClick(Qt.Key_P); keyClick(Qt.Key_I); keyClick(Qt.Key_R)
            compare(page.model.searchText, "pir")
            compare(page.model.rows.length, 1)
            compare(page.model.rows[0].name, "Piranesi")
            compare(page.model.rows[0].number, 1)
            page.model.searchText = "DUNE"
            compare(page.model.rows.length, 1)
            page.model.searchText = "nothing like it"
            compare(page.model.rows.length, 0)
            compare(findChild(page, "itemCount").text, "3")
            page.page = "bookmarks"
            page.page = "items"
            compare(page.model.searchText, "nothing like it")
        }
    }

    TestCase {
        name: "ExploreFilter"
        when: windowShown

        function test_filter_ignores_case() {
            const explore = createTemporaryObject(exploreComponent, root)
            const model = explore.model
            compare(model.allCount, 4)
            compare(model.categories[0].type, "Travel")
            compare(model.countText, "4 of 4")
            const field = findChild(explore, "filterField")
            field.forceActiveFocus()
            keyClick(Qt.Key_T); keyClick(Qt.Key_E); keyClick(Qt.Key_C); keyClick(Qt.Key_H)
            compare(model.countText, "1 of 4")
            compare(model.categories[0].type, "Technology")
            model.searchText = "zzz"
            compare(model.countText, "0 of 4")
            verify(findChild(explore, "noMatches").visible)
        }
    }

    TestCase {
        name: "ResourceArtwork"
        when: windowShown

        function test_artwork_is_decoded_at_its_box_data() {
            return [
                { tag: "library row", component: libraryRowComponent, box: 30 },
                { tag: "category row", component: categoryRowComponent, box: 28 },
                { tag: "inspector row", component: inspectorRowComponent, box: 36 },
            ]
        }

        // A 600×900 poster in a box of a few dozen points is decoded at the box's size in device
        // pixels (rounded up to the loader's step), cropped to cover it, not at its own size.
        function test_artwork_is_decoded_at_its_box(data) {
            const resource = { name: "Piranesi", type: "book", typeSymbol: "book", details: "", added: "",
                               subtitle: "Susanna Clarke", mentionCount: 1, number: 1, detail: "",
                               linked: false, linkedBookmarkId: "", imageUrl: Seed.posterURL }
            const row = createTemporaryObject(data.component, root, { modelData: resource, index: 0, width: 600 })
            const artwork = findChild(row, "artwork")
            compare(artwork.width, data.box)
            tryCompare(artwork, "phase", MivoAsyncImageItem.Success, 10000)
            const side = Math.ceil(data.box * Screen.devicePixelRatio / 64) * 64
            compare(artwork.imageSize.width, side)
            compare(artwork.imageSize.height, side * 1.5)
        }
    }
}
