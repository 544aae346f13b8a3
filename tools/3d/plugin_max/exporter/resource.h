/// The numbers of the module's resources: texts, dialogs and their controls.
#pragma once

// Texts.
constexpr int IDS_LIBDESCRIPTION = 1;
constexpr int IDS_PARAMS = 4;

// Dialogs.
constexpr int IDD_PANEL = 101;
// Windows opens a dialog by its number, so each value here has to equal the one its template
// carries in the module's resources; change both together.
constexpr int IDD_OPTIONS = 104;
constexpr int IDD_CALCULATING = 106;
constexpr int IDD_NODE_PROPERTIES = 110;
constexpr int IDD_LOD_PAGE = 116;
constexpr int IDD_ACCELERATOR_PAGE = 117;
constexpr int IDD_LIGHTING_PAGE = 118;
constexpr int IDD_MISC_PAGE = 119;
constexpr int IDD_VEGETABLE_PAGE = 120;
constexpr int IDD_INSTANCE_PAGE = 121;
constexpr int IDD_VERTEX_PROGRAM_PAGE = 122;
// 123 belongs to a panel of its own, so the property pages run from 116 to 122 and go on at 124; a
// range test over 116 to 124 would take in this one too.
constexpr int IDD_WIND_TREE_PANEL = 123;
constexpr int IDD_ANIMATION_PAGE = 124;

// The panel.
constexpr int IDC_EXPORT_MODEL = 1001;
constexpr int IDC_EXPORT_MODEL_ANIMATIONS = 1002;
constexpr int IDC_EXPORT_SCENE_ANIMATIONS = 1003;
constexpr int IDC_EXPORT_SKELETON = 1004;
constexpr int IDC_VIEW_SCENE = 1005;
constexpr int IDC_EXPORT_SKELETON_WEIGHTS = 1006;
constexpr int IDC_EXPORT_INSTANCE_GROUP = 1007;
constexpr int IDC_OPTIONS = 1008;
constexpr int IDC_NODE_PROPERTIES = 1009;
constexpr int IDC_EXPORT_COLLISION = 1010;
// The same value as IDC_EXPORT_LIGHTING of the Options dialog. That works because a control number
// is looked up within its own dialog, so only numbers inside one dialog have to differ.
constexpr int IDC_TEST_INTERFACE_MESH = 1011;
constexpr int IDC_VERSION = 1054;

// The Options dialog.
constexpr int IDC_EXPORT_LIGHTING = 1011;
constexpr int IDC_RAYTRACE = 1012;
constexpr int IDC_SOFT_SHADOW = 1013;
constexpr int IDC_LIGHTMAP_DIR = 1018;
constexpr int IDC_BROWSE_LIGHTMAP_DIR = 1019;
constexpr int IDC_LUMEL_SIZE = 1020;
// The four oversampling choices keep consecutive numbers, 1021 to 1024, in rising order of
// samples.
constexpr int IDC_OVERSAMPLING_NONE = 1021;
constexpr int IDC_OVERSAMPLING_4X = 1022;
constexpr int IDC_OVERSAMPLING_16X = 1023;
constexpr int IDC_OVERSAMPLING_64X = 1024;
constexpr int IDC_SHADOW = 1028;
constexpr int IDC_EXCLUDE_NON_SELECTED = 1029;
constexpr int IDC_SHOW_LUMEL = 1056;
constexpr int IDC_EXPORT_BG_COLOR = 1057;
constexpr int IDC_TEST_SURFACE_LIGHTING = 1127;
constexpr int IDC_SURFACE_CELL_SIZE = 1128;
constexpr int IDC_SURFACE_DELTA_Z = 1129;

// The node-properties dialog; its pages number their controls themselves.
constexpr int IDC_NODE_PROPERTIES_TABS = 1065;

// The progress dialog.
constexpr int IDC_PROGRESS_BAR = 1025;
constexpr int IDC_TIME_REMAINING = 1026;
constexpr int IDC_INTERRUPT = 1027;
constexpr int IDC_INFORMATIONS = 1055;
