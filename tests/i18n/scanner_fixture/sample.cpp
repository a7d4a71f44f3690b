// Every form in which the sources hand a text to translation; read by the
// coverage test's scanner, never compiled.
Message hpatchText(const char* source) { return Message{"HPatch", source}; }
QString tr(const char* source) { return QCoreApplication::translate("PacketLog", source); }
void f() {
    setText(tr("Save"));
    label = QCoreApplication::translate("MainWindow", "Two\nlines" " joined");
    Message a{"HPatch", "%1 warning(s)."};
    Message b = {"HPatch", "Quote \" and back\\slash"};
    auto c = Message{"HPatch", u8"Größe"};
    auto d = hpatchText("From a helper.");
    painter->translate(x, y);
    auto e = QT_TRANSLATE_NOOP("QorStyle", "Dark & Blue");
    setText(tr(variable));
}
